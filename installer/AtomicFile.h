#pragma once

#include <juce_core/juce_core.h>
#include <atomic>
#include <functional>

namespace pellory
{
/** Puts `replacement` in the place of `target` with one rename that takes the target's place
    atomically (rename(2); MoveFileExW with MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH),
    so that a reader finds the old file or the new one, never none. Both must be on one volume. */
bool renameOver (const juce::File& replacement, const juce::File& target);

/** Makes a file, or a folder and everything in it, durable on disk (fdatasync of each file,
    fsync of each folder; links are not followed). Meant for files written without a flush each:
    done after the last of many, it costs about one journal commit instead of one per file. On
    Windows, which flushes unpacked files one by one as they are written, this returns true.
    A raised cancel flag ends it (false) between files, and within large files every few
    dozen megabytes. */
bool flushTree (const juce::File& fileOrFolder, const std::atomic<bool>* cancel = nullptr);

/** Plain rename that never replaces: fails when `target` exists. Works for folders too. */
bool renameTo (const juce::File& source, const juce::File& target);

/** Writes `data` to `file` (created or truncated), checking every write, then flushes it to the
    disk and closes it. False, with the partial file removed, on any failure. */
bool writeFileChecked (const juce::File& file, const void* data, size_t size);

/** Replaces a file whole: writes a temporary sibling with a name no other writer uses, checks
    every write, flushes it to disk, then renames it over the target. Returns false (leaving the
    old file and no temporary file) on any failure. The text is written as UTF-8 without
    byte-order mark, line ends as CR LF. `beforeRename` runs between the flush and the rename. */
bool replaceFileAtomically (const juce::File& target, const juce::String& text,
                            const std::function<void()>& beforeRename = {});

/** True for the temporary names replaceFileAtomically gives siblings of `target`. */
bool isTemporarySiblingOf (const juce::File& candidate, const juce::File& target);

/** What tells one version of a file from the next without opening it: existence, size,
    modification and creation time, and on POSIX the inode (a replacement is a new file).
    Windows gets no file index, since reading it opens the file, and an open file cannot be
    replaced; a replacement there brings its own creation time instead. */
juce::uint64 fileStamp (const juce::File& file);

/** Makes the folder and its parents. Several jobs may make the same folders at once: only the
    folder's absence afterwards is a failure (juce::File::createDirectory fails when another
    thread made a level first, and then leaves the levels below it unmade: it is tried again). */
bool ensureFolder (const juce::File& folder);

} // namespace pellory
