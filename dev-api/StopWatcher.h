#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace pellory
{
/** Calls onStop once, from its own thread, on SIGINT or SIGTERM, or (when asked) as soon as the
    process that started the server has gone, so a crashed test leaves no server behind. */
class StopWatcher
{
public:
    /** Must run before any other thread starts, so that only the watcher receives the signals. */
    static void blockStopSignals();

    /** parentAtStart: the parent process id read when the program began. */
    StopWatcher (std::function<void()> onStop, bool watchParent, int parentAtStart);
    ~StopWatcher();

private:
    void run();

    std::function<void()> onStop;
    const bool watchParent;
    const int parentAtStart;
    std::atomic<bool> finished { false };
    std::thread thread;
};

} // namespace pellory
