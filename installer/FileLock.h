#pragma once

#include <juce_core/juce_core.h>

namespace pellory
{
/** An exclusive lock on a file, held against other processes and against other FileLock objects
    of the same process alike (flock on POSIX, LockFileEx on Windows); the system releases it when
    the holder dies. Not juce::InterProcessLock: that one keeps its file in the shared temporary
    folder, reports success when the file cannot be opened, and its fcntl lock is shared by every
    thread of a process and dropped when any of them closes the file.
    A thread that already holds the lock through another FileLock enters again at once. */
class FileLock
{
public:
    explicit FileLock (juce::File lockFile);
    ~FileLock();

    /** Tries for at most timeoutMs (0: once). Creates the file and its folder if needed. */
    bool tryLock (int timeoutMs);
    void unlock();
    bool isLocked() const noexcept;

    /** After a failed tryLock: the file could not even be opened, so no one holds it. */
    bool couldNotOpen() const noexcept { return openFailed; }

    const juce::File& getFile() const noexcept { return file; }

private:
    bool tryOnce();

    juce::File file;
    bool reentered = false;
    bool openFailed = false;
#if JUCE_WINDOWS
    void* handle = nullptr;
#else
    int fd = -1;
#endif

    JUCE_DECLARE_NON_COPYABLE (FileLock)
};

} // namespace pellory
