#pragma once

#include <juce_core/juce_core.h>
#include <atomic>

namespace pellory
{
/** Carries a download task's progress and end to the thread that polls it. The task's own
    counters are plain fields written by its thread; reading them from another thread is a
    data race, so the poll reads these atomics instead. */
class DownloadWatcher : public juce::URL::DownloadTaskListener
{
public:
    void progress (juce::URL::DownloadTask*, juce::int64 bytesDownloaded, juce::int64) override
    {
        downloaded.store (bytesDownloaded);
    }

    void finished (juce::URL::DownloadTask* task, bool) override
    {
        downloaded.store (task->getLengthDownloaded());
        done.store (true);
    }

    /** True once the task has ended; its error flag and status may then be read. */
    bool isFinished() const noexcept { return done.load(); }
    juce::int64 getLengthDownloaded() const noexcept { return downloaded.load(); }

private:
    std::atomic<juce::int64> downloaded { 0 };
    std::atomic<bool> done { false };
};

} // namespace pellory
