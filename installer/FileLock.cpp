/*
 * Makes one thread at a time the owner of a lock file, across processes and within this one.
 * tryLock first looks in the shared map `held` for a lock the calling thread already has on that
 * path, and otherwise polls tryOnce, which takes the system lock on a freshly opened file. unlock
 * undoes both parts, and the destructor calls it, so a lock lasts no longer than its object.
 */
#include "installer/FileLock.h"

#if JUCE_WINDOWS
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include <map>
#include <mutex>
#include <thread>

namespace pellory
{
namespace
{
struct Holder
{
    std::thread::id thread;
    int count = 0;
};

// Which thread of this process holds which lock file, so that it may enter again.
std::mutex heldLock;
std::map<juce::String, Holder> held;
} // namespace

FileLock::FileLock (juce::File lockFile) : file (std::move (lockFile)) {}

FileLock::~FileLock()
{
    unlock();
}

bool FileLock::isLocked() const noexcept
{
    if (reentered)
        return true;

#if JUCE_WINDOWS
    return handle != nullptr;
#else
    return fd >= 0;
#endif
}

bool FileLock::tryOnce()
{
#if JUCE_WINDOWS
    // Read access is enough for LockFileEx, and it still opens while a scanner or a backup
    // holds the file without sharing writes.
    auto h = CreateFileW (file.getFullPathName().toWideCharPointer(), GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr);

    if (h == INVALID_HANDLE_VALUE)
    {
        // A sharing violation passes; anything else will not.
        openFailed = GetLastError() != ERROR_SHARING_VIOLATION;
        return false;
    }

    // The lock covers one byte at offset 0, and unlock names the same range.
    OVERLAPPED where {};

    if (LockFileEx (h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where) == 0)
    {
        CloseHandle (h);
        return false;
    }

    handle = h;
    return true;
#else
    // O_CLOEXEC keeps the descriptor out of programs started later: an inherited copy would keep
    // the flock alive after this process died.
    const int d = ::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);

    if (d < 0)
    {
        openFailed = true;
        return false;
    }

    int result;

    do
        result = ::flock (d, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);

    if (result != 0)
    {
        ::close (d);
        return false;
    }

    fd = d;
    return true;
#endif
}

bool FileLock::tryLock (int timeoutMs)
{
    if (isLocked())
        return true;

    const auto key = file.getFullPathName();
    {
        // Released before the polling below: unlock needs this mutex, so waiting with it held
        // would block the holder.
        const std::lock_guard<std::mutex> l (heldLock);

        if (auto it = held.find (key); it != held.end() && it->second.thread == std::this_thread::get_id())
        {
            ++it->second.count;
            reentered = true;
            return true;
        }
    }

    file.getParentDirectory().createDirectory();
    const auto end = juce::Time::getMillisecondCounterHiRes() + juce::jmax (0, timeoutMs);

    for (;;)
    {
        openFailed = false;

        if (tryOnce())
        {
            const std::lock_guard<std::mutex> l (heldLock);
            held[key] = { std::this_thread::get_id(), 1 };
            return true;
        }

        // The clock is checked after an attempt, so a timeout of 0 still tries once; with 12 ms,
        // tries come at about 0, 5, 10 and 15 ms.
        if (openFailed || juce::Time::getMillisecondCounterHiRes() >= end)
            return false;

        juce::Thread::sleep (5);
    }
}

void FileLock::unlock()
{
    if (! isLocked())
        return;

    {
        // The entry goes before the system lock does: the other way round, another thread could
        // lock and record itself, and this would erase its entry. With one re-entry the count goes
        // 2, 1, 0.
        const std::lock_guard<std::mutex> l (heldLock);
        auto it = held.find (file.getFullPathName());

        if (it != held.end() && --it->second.count <= 0)
            held.erase (it);
    }

    if (reentered)
    {
        reentered = false;
        return;
    }

#if JUCE_WINDOWS
    if (handle != nullptr)
    {
        OVERLAPPED where {};
        UnlockFileEx (handle, 0, 1, 0, &where);
        CloseHandle (handle);
        handle = nullptr;
    }
#else
    if (fd >= 0)
    {
        ::flock (fd, LOCK_UN);
        ::close (fd);
        fd = -1;
    }
#endif
}

} // namespace pellory
