/*
 * Blocks changes to a file or folder until clear() or the destructor lifts the block. Linux
 * changes one inode flag through ioctl, while Windows collects open handles for the whole tree; on
 * other systems nothing is done and `set` stays false.
 */
#include "support/ImmutableFlag.h"

#if JUCE_LINUX
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>
#elif JUCE_WINDOWS
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace pellory
{
namespace
{
#if JUCE_LINUX
bool changeImmutable (const juce::File& file, bool on)
{
    // O_NOFOLLOW makes the open fail on a symbolic link instead of flagging its target, and
    // O_NONBLOCK keeps a FIFO from stalling it.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW);

    if (fd < 0)
        return false;

    int flags = 0;
    bool ok = ::ioctl (fd, FS_IOC_GETFLAGS, &flags) == 0;

    if (ok)
    {
        // The flags are read first because the set call replaces them all.
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl (fd, FS_IOC_SETFLAGS, &flags) == 0;
    }

    ::close (fd);
    return ok;
}
#endif

#if JUCE_WINDOWS
void* openWithoutSharingChanges (const juce::File& file)
{
    // Windows opens a folder only with FILE_FLAG_BACKUP_SEMANTICS.
    const auto handle = ::CreateFileW (file.getFullPathName().toWideCharPointer(), GENERIC_READ, FILE_SHARE_READ,
                                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    return handle != INVALID_HANDLE_VALUE ? handle : nullptr;
}
#endif
} // namespace

ImmutableFlag::ImmutableFlag (const juce::File& target) : file (target)
{
#if JUCE_LINUX
    set = changeImmutable (file, true);
#elif JUCE_WINDOWS
    auto items = file.findChildFiles (juce::File::findFilesAndDirectories, true);
    items.insert (0, file);
    set = true;

    for (const auto& item : items)
    {
        if (auto* handle = openWithoutSharingChanges (item))
            heldHandles.push_back (handle);
        else
            set = false;
    }

    // All or nothing: one item that cannot be opened releases the handles already held.
    if (! set)
        clear();
#endif
}

ImmutableFlag::~ImmutableFlag()
{
    clear();
}

void ImmutableFlag::clear()
{
#if JUCE_LINUX
    // If the flag cannot be removed, `set` stays true and a later call tries again.
    if (set)
        set = ! changeImmutable (file, false);
#elif JUCE_WINDOWS
    for (auto* handle : heldHandles)
        ::CloseHandle (handle);

    heldHandles.clear();
    set = false;
#endif
}

} // namespace pellory
