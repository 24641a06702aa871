#pragma once

#include <juce_core/juce_core.h>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>

namespace pellory
{
/** Counts failed sign-ins per address and refuses further attempts after too many of them
    within a sliding window. A success clears the address's count. */
class LoginThrottle
{
public:
    using Clock = std::chrono::steady_clock;

    static constexpr int maximumFailures = 5;
    static constexpr std::chrono::minutes window { 10 };

    bool isBlocked (const juce::String& email);
    void recordFailure (const juce::String& email);
    void recordSuccess (const juce::String& email);
    void reset();

private:
    void forgetOld (std::deque<Clock::time_point>& failures) const;

    std::mutex lock;
    std::map<juce::String, std::deque<Clock::time_point>> failuresByEmail;
};

} // namespace pellory
