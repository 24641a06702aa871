#include "installer/AtomicFile.h"

#include <atomic>
#include <functional>
#include <random>
#include <system_error>
#include <thread>
#include <vector>

#if JUCE_WINDOWS
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace pellory
{
namespace
{
constexpr const char* tempSuffix = ".tmp";

/** juce's shared Random is not safe across threads, and jobs write files at once. */
juce::uint64 randomBits()
{
    thread_local std::mt19937_64 engine { (std::random_device {}() * 0x9e3779b97f4a7c15ull)
                                          ^ (juce::uint64) std::hash<std::thread::id> {}(std::this_thread::get_id()) };
    return engine();
}

#if ! JUCE_WINDOWS
void syncFolder (const juce::File& folder)
{
    // Makes the rename itself durable: without it a crash can bring back the old name.
    const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    if (fd >= 0)
    {
        ::fsync (fd);
        ::close (fd);
    }
}
#endif
} // namespace

#if ! JUCE_WINDOWS
namespace
{
bool isRaised (const std::atomic<bool>* flag)
{
    return flag != nullptr && flag->load();
}

bool flushOne (const juce::File& file, bool isFolder, const std::atomic<bool>* cancel)
{
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | (isFolder ? O_DIRECTORY : 0));

    if (fd < 0)
        return false;

#ifdef SYNC_FILE_RANGE_WRITE
    // A gigabyte waits seconds for the disk: written back in steps, it can stop between them.
    if (! isFolder)
    {
        constexpr off64_t step = 32 << 20;
        const auto size = ::lseek (fd, 0, SEEK_END);

        for (off64_t offset = 0; offset + step < size; offset += step)
        {
            if (isRaised (cancel))
            {
                ::close (fd);
                return false;
            }

            ::sync_file_range (fd, offset, step, SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
        }
    }
#endif

    const bool flushed = (isFolder ? ::fsync (fd) : ::fdatasync (fd)) == 0;
    return ::close (fd) == 0 && flushed;
}

/** Files and folders of a tree, each folder after what it holds; links are left out. */
void listTree (const juce::File& item, std::vector<juce::File>& files, std::vector<juce::File>& folders)
{
    if (item.isSymbolicLink())
        return;

    if (! item.isDirectory())
    {
        files.push_back (item);
        return;
    }

    for (const auto& child : juce::RangedDirectoryIterator (item, false, "*", juce::File::findFilesAndDirectories,
                                                            juce::File::FollowSymlinks::no))
        listTree (child.getFile(), files, folders);

    folders.push_back (item);
}
} // namespace
#endif

bool flushTree (const juce::File& fileOrFolder, const std::atomic<bool>* cancel)
{
#if JUCE_WINDOWS
    juce::ignoreUnused (fileOrFolder);
    return cancel == nullptr || ! cancel->load();
#else
    std::vector<juce::File> files, folders;
    listTree (fileOrFolder, files, folders);

    // One flush after another waits for a journal commit each (2,000 small files: 4.7 s here);
    // flushes that wait at the same time share commits (0.3 s).
    std::atomic<size_t> next { 0 };
    std::atomic<bool> allFlushed { true };
    const auto flushFiles = [&] {
        for (size_t i; (i = next++) < files.size() && allFlushed;)
            if (isRaised (cancel) || ! flushOne (files[i], false, cancel))
                allFlushed = false;
    };

    std::vector<std::thread> helpers;

    try
    {
        for (size_t n = juce::jmin ((size_t) 7, files.size() / 16); helpers.size() < n;)
            helpers.emplace_back (flushFiles);
    }
    catch (const std::system_error&)
    {} // fewer helpers, or none: the caller's thread does the rest

    flushFiles();

    for (auto& helper : helpers)
        helper.join();

    // Then the folders, each after its contents, so that every new name is on disk too.
    if (! allFlushed)
        return false;

    for (const auto& folder : folders)
        if (isRaised (cancel) || ! flushOne (folder, true, cancel))
            return false;

    return true;
#endif
}

bool renameOver (const juce::File& replacement, const juce::File& target)
{
#if JUCE_WINDOWS
    // A reader (another hub, a scanner) holding the target refuses the replacement for as long
    // as it reads, which for a registry is milliseconds: try again for a bounded time.
    const auto end = juce::Time::getMillisecondCounterHiRes() + 1000.0;

    for (;;)
    {
        if (MoveFileExW (replacement.getFullPathName().toWideCharPointer(), target.getFullPathName().toWideCharPointer(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
            != 0)
            return true;

        const auto error = GetLastError();

        if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION && error != ERROR_LOCK_VIOLATION)
            || juce::Time::getMillisecondCounterHiRes() >= end)
            return false;

        Sleep (5);
    }
#else
    if (::rename (replacement.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        return false;

    syncFolder (target.getParentDirectory());
    return true;
#endif
}

bool renameTo (const juce::File& source, const juce::File& target)
{
#if JUCE_WINDOWS
    return MoveFileExW (source.getFullPathName().toWideCharPointer(), target.getFullPathName().toWideCharPointer(),
                        MOVEFILE_WRITE_THROUGH)
           != 0;
#else
    // rename(2) would replace an empty folder or any file: look first, in the same folder only.
    if (target.exists() || target.isSymbolicLink())
        return false;

    if (::rename (source.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        return false;

    syncFolder (target.getParentDirectory());

    if (source.getParentDirectory() != target.getParentDirectory())
        syncFolder (source.getParentDirectory());

    return true;
#endif
}

bool writeFileChecked (const juce::File& file, const void* data, size_t size)
{
    bool written = false;
    {
        juce::FileOutputStream out (file);

        if (out.openedOk())
        {
            written = out.setPosition (0) && out.truncate().wasOk() && (size == 0 || out.write (data, size));
            out.flush(); // fsync on POSIX, FlushFileBuffers on Windows
            written = written && out.getStatus().wasOk();
        }
    }

    if (written && file.getSize() == (juce::int64) size)
        return true;

    file.deleteFile();
    return false;
}

bool replaceFileAtomically (const juce::File& target, const juce::String& text,
                            const std::function<void()>& beforeRename)
{
    auto folder = target.getParentDirectory();

    if (! folder.isDirectory())
        return false;

    // One name per writer: two processes writing the same file never share a temporary file.
    juce::File temp;

    do
    {
        temp = folder.getChildFile ("." + target.getFileName() + "."
                                    + juce::String::toHexString ((juce::int64) randomBits())
                                    + tempSuffix);
    } while (temp.exists() || temp.isSymbolicLink());

    // One pass: juce::String::replace copies the whole text at every match, which made a
    // registry of a few thousand records take minutes to write.
    juce::MemoryOutputStream normalised;
    const char* utf8 = text.toRawUTF8();
    const auto size = text.getNumBytesAsUTF8();

    for (size_t i = 0; i < size; ++i)
    {
        if (utf8[i] == '\r' && i + 1 < size && utf8[i + 1] == '\n')
            continue;

        if (utf8[i] == '\n')
            normalised.writeByte ('\r');

        normalised.writeByte (utf8[i]);
    }

    if (! writeFileChecked (temp, normalised.getData(), normalised.getDataSize()))
        return false;

    if (beforeRename)
        beforeRename();

    if (renameOver (temp, target))
        return true;

    temp.deleteFile();
    return false;
}

bool isTemporarySiblingOf (const juce::File& candidate, const juce::File& target)
{
    // Also the names of earlier versions, which wrote "." + name + ".tmp".
    const auto name = candidate.getFileName();
    return candidate.getParentDirectory() == target.getParentDirectory()
           && name.startsWith ("." + target.getFileName() + ".") && name.endsWith (tempSuffix);
}

bool ensureFolder (const juce::File& folder)
{
    // juce's createDirectory gives up at the first level another thread made first, before the
    // levels below it; each try that fails so finds one more level made, so the tries are few.
    for (int tries = 0; tries < 64 && ! folder.isDirectory(); ++tries)
        if (folder.createDirectory().wasOk())
            break;

    return folder.isDirectory();
}

juce::uint64 fileStamp (const juce::File& file)
{
    juce::uint64 h = 1469598103934665603ull;
    const auto mix = [&h] (juce::uint64 value) { h = (h ^ value) * 1099511628211ull; };

    if (! file.exists())
        return h;

    mix ((juce::uint64) file.getSize());
    mix ((juce::uint64) file.getLastModificationTime().toMilliseconds());
    mix ((juce::uint64) file.getCreationTime().toMilliseconds());
#if ! JUCE_WINDOWS
    mix (file.getFileIdentifier());
#endif
    return h;
}

} // namespace pellory
