/*
 * Waits on its own thread for a stop signal or a change of parent process, then runs the callback
 * and ends, so it fires at most once. blockStopSignals() has to come first: an unblocked signal
 * would take its normal action instead of staying pending for sigtimedwait.
 */
#include "dev-api/StopWatcher.h"
#include <csignal>
#include <ctime>
#include <unistd.h>

namespace pellory
{
namespace
{
sigset_t stopSignals()
{
    sigset_t signals;
    sigemptyset (&signals);
    sigaddset (&signals, SIGINT);
    sigaddset (&signals, SIGTERM);
    return signals;
}
} // namespace

void StopWatcher::blockStopSignals()
{
    const auto signals = stopSignals();
    // Threads started later inherit this mask.
    pthread_sigmask (SIG_BLOCK, &signals, nullptr);
}

StopWatcher::StopWatcher (std::function<void()> stopCallback, bool shouldWatchParent, int parent)
    : onStop (std::move (stopCallback)),
      watchParent (shouldWatchParent),
      parentAtStart (parent)
{
    thread = std::thread ([this] { run(); });
}

StopWatcher::~StopWatcher()
{
    // run() checks this flag between waits of 100 ms, so the join is normally short.
    finished = true;
    thread.join();
}

void StopWatcher::run()
{
    const auto signals = stopSignals();
    const timespec interval { 0, 100 * 1000 * 1000 };

    while (! finished)
    {
        const bool signalled = sigtimedwait (&signals, nullptr, &interval) > 0;
        // An orphan is handed to another process, which changes its parent id.
        const bool orphaned = watchParent && static_cast<int> (getppid()) != parentAtStart;

        if (signalled || orphaned)
        {
            onStop();
            return;
        }
    }
}

} // namespace pellory
