/*
 * Keeps the pending faults in the order they were added and hands out a copy of the first match,
 * under one lock as requests arrive on several threads.
 */
#include "dev-api/FaultInjector.h"

namespace pellory
{
void FaultInjector::add (const Fault& fault)
{
    const std::lock_guard<std::mutex> guard (lock);
    pending.push_back (fault);
}

std::optional<Fault> FaultInjector::take (const juce::String& path, juce::int64 rangeStart)
{
    const std::lock_guard<std::mutex> guard (lock);

    for (auto it = pending.begin(); it != pending.end(); ++it)
    {
        if (it->matches (path, rangeStart))
        {
            // Copied before the erase below, which would leave the iterator dangling.
            auto fault = *it;

            if (--it->remaining <= 0)
                pending.erase (it);

            return fault;
        }
    }

    return std::nullopt;
}

void FaultInjector::clear()
{
    const std::lock_guard<std::mutex> guard (lock);
    pending.clear();
}

} // namespace pellory
