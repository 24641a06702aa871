#pragma once

#include <juce_events/juce_events.h>
#include <functional>

namespace pellory
{
class Controller;
/** Runs the message loop until the condition holds or the time-out, stretched for this build
    (support/TimeScale.h), passes; returns the condition's last value. Call on the message
    thread. */
bool runMessageLoopUntil (const std::function<bool()>& condition, int timeoutMs = 5000);

/** Runs the message loop for a fixed time, not stretched: for what must not happen meanwhile. */
void runMessageLoopFor (int milliseconds);

/** Runs the message loop until the Controller has nothing queued or running. */
bool waitUntilIdle (const Controller& controller, int timeoutMs = 15000);

} // namespace pellory
