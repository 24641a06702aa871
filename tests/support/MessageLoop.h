#pragma once

#include <juce_events/juce_events.h>
#include <functional>

namespace pellory
{
/** Runs the message loop until the condition holds or the time-out passes; returns the
    condition's last value. Call on the message thread. */
bool runMessageLoopUntil (const std::function<bool()>& condition, int timeoutMs = 5000);

/** Runs the message loop for a fixed time. */
void runMessageLoopFor (int milliseconds);

} // namespace pellory
