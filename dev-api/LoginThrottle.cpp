/*
 * Keeps the times of recent failed sign-ins per address, behind one lock, and drops old ones
 * whenever an address is looked at.
 */
#include "dev-api/LoginThrottle.h"

namespace pellory
{
// The caller must hold the lock. Times are appended in order, so the first recent one ends the
// search.
void LoginThrottle::forgetOld (std::deque<Clock::time_point>& failures) const
{
    const auto oldest = Clock::now() - window;

    while (! failures.empty() && failures.front() < oldest)
        failures.pop_front();
}

bool LoginThrottle::isBlocked (const juce::String& email)
{
    const std::lock_guard<std::mutex> guard (lock);
    const auto found = failuresByEmail.find (email);

    if (found == failuresByEmail.end())
        return false;

    forgetOld (found->second);
    // Five failures within ten minutes block the address until the oldest of them leaves the
    // window.
    return found->second.size() >= static_cast<size_t> (maximumFailures);
}

void LoginThrottle::recordFailure (const juce::String& email)
{
    const std::lock_guard<std::mutex> guard (lock);
    auto& failures = failuresByEmail[email];
    forgetOld (failures);
    failures.push_back (Clock::now());
}

void LoginThrottle::recordSuccess (const juce::String& email)
{
    const std::lock_guard<std::mutex> guard (lock);
    failuresByEmail.erase (email);
}

void LoginThrottle::reset()
{
    const std::lock_guard<std::mutex> guard (lock);
    failuresByEmail.clear();
}

} // namespace pellory
