#include "installer/ArrivingBytes.h"
#include <algorithm>

namespace pellory
{
bool ArrivingBytes::add (juce::int64 start, juce::int64 end)
{
    if (end <= start)
        return false;

    bool overlap = false;
    auto it = spans.upper_bound (start);

    // The span before may reach into or touch the new one: merged with it.
    if (it != spans.begin())
    {
        auto before = std::prev (it);

        if (before->second >= start)
        {
            overlap = before->second > start;
            start = before->first;
            end = juce::jmax (end, before->second);
            it = spans.erase (before);
        }
    }

    while (it != spans.end() && it->first <= end)
    {
        overlap = overlap || it->first < end;
        end = juce::jmax (end, it->second);
        it = spans.erase (it);
    }

    spans[start] = end;
    return overlap;
}

bool ArrivingBytes::holds (juce::int64 start, juce::int64 end) const
{
    if (end <= start)
        return true;

    auto it = spans.upper_bound (start);

    if (it == spans.begin())
        return false;

    return std::prev (it)->second >= end;
}

void ArrivingBytes::written (juce::int64 start, juce::int64 end)
{
    bool due = false;

    {
        const std::lock_guard<std::mutex> hold (lock);

        if (add (start, end))
            rewritten = true;

        // Only a follower whose bytes are all there now is woken, not one per piece written.
        due = rewritten.load();

        for (const auto& [from, to] : awaited)
            due = due || holds (from, to);
    }

    if (due)
        wake.notify_all();
}

void ArrivingBytes::held (juce::int64 start, juce::int64 end)
{
    {
        const std::lock_guard<std::mutex> hold (lock);
        add (start, end);
    }

    wake.notify_all();
}

void ArrivingBytes::end()
{
    {
        const std::lock_guard<std::mutex> hold (lock);
        ended = true;
    }

    wake.notify_all();
}

bool ArrivingBytes::waitFor (juce::int64 start, juce::int64 end, const std::atomic<bool>* cancel) const
{
    std::unique_lock<std::mutex> hold (lock);

    for (;;)
    {
        if (rewritten.load() || (cancel != nullptr && cancel->load()))
            return false;

        if (holds (start, end))
            return true;

        if (ended)
            return false;

        // The cancel flag has no way to wake this: it is looked at every 50 ms.
        awaited.emplace_back (start, end);
        wake.wait_for (hold, std::chrono::milliseconds (50));
        awaited.erase (std::find (awaited.begin(), awaited.end(), std::make_pair (start, end)));
    }
}

} // namespace pellory
