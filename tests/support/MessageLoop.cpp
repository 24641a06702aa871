/*
 * Pumps JUCE's message queue from inside a test until a condition holds or time runs out. The
 * three public functions share one loop and differ in their condition and in whether the limit is
 * stretched.
 */
#include "support/MessageLoop.h"
#include "support/TimeScale.h"
#include "controller/Controller.h"

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace pellory
{
namespace
{
bool runUntilOrEnd (const std::function<bool()>& condition, double end)
{
    while (! condition())
    {
        // The condition gets a last look, as it may have come true since the loop's test.
        if (juce::Time::getMillisecondCounterHiRes() >= end)
            return condition();

        // Sleeps only when no message was pending, so a backlog is worked off without pauses.
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }

    return true;
}
} // namespace

bool runMessageLoopUntil (const std::function<bool()>& condition, int timeoutMs)
{
    return runUntilOrEnd (condition, juce::Time::getMillisecondCounterHiRes() + stretched (timeoutMs));
}

void runMessageLoopFor (int milliseconds)
{
    runUntilOrEnd ([] { return false; }, juce::Time::getMillisecondCounterHiRes() + milliseconds);
}

bool waitUntilIdle (const Controller& controller, int timeoutMs)
{
    return runMessageLoopUntil ([&] { return controller.getBusyCount() == 0; }, timeoutMs);
}

} // namespace pellory
