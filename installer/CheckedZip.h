#pragma once

#include "installer/ArrivingBytes.h"
#include "installer/InstallManifest.h"
#include <juce_core/juce_core.h>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace pellory
{
/** A zip archive unpacked item by item with every write checked. The directory is read by
    libzip (zip64 counts, sizes and offsets included, every record checked against the end
    records); each entry is read once, its size and CRC checked as it is written. */
class CheckedZip
{
public:
    explicit CheckedZip (const juce::File& archive);

    /** An archive still being downloaded: each read waits until its bytes are on disk, and fails
        once the download ends without them, they are written twice, or `cancel` rises. */
    CheckedZip (const juce::File& archive, const ArrivingBytes& arriving, const std::atomic<bool>* cancel);
    ~CheckedZip();

    /** False for an archive that cannot be read, has no entries, holds anything but plain files
        and folders (stored or deflated, not encrypted), or has entry names that could land
        outside the folder they are unpacked to. */
    bool isUsable() const noexcept { return usable; }

    /** One described item: a file entry, or a folder with the entries below it. */
    struct Item
    {
        bool found = false;
        bool isFolder = false;
        std::vector<size_t> entries; // indices into the archive, in archive order
        juce::int64 declaredBytes = 0; // sum of the uncompressed sizes the directory declares
    };

    /** The item at `path`: the file entry of that name, or the folder of that name with every
        entry below it. A path ending in "/" names nothing: a folder entry is never a file. */
    Item find (const juce::String& path) const;

    /** Every entry name, in archive order ("/" ends a folder entry). */
    const std::vector<std::string>& entryNames() const noexcept { return names; }

    enum class Outcome
    {
        ok,
        writeFailed, // the disk refused a write, a flush or a close
        damaged, // an entry's size or CRC differs from the directory
        nameTooLong, // the file system refused a name as too long
        cancelled // the cancel flag was raised
    };

    /** Writes the item at `destination` (a file, or a folder and everything below it). Stops
        within a buffer's time of `cancel` being raised. With nameTooLong, `tooLongName` (when
        given) receives the entry path the file system refused. With `placed`, each file written
        is added to it with its size and SHA-256, taken as its bytes are written. */
    Outcome unpack (const juce::String& path, const Item& item, const juce::File& destination,
                    const std::atomic<bool>* cancel = nullptr, juce::String* tooLongName = nullptr,
                    std::vector<InstallManifest::File>* placed = nullptr) const;

private:
    struct Archive;
    struct FileJob;

    Outcome unpackEntry (Archive& from, size_t index, const juce::File& file, const std::atomic<bool>* cancel,
                         const std::atomic<bool>* stop, InstallManifest::File* placed) const;
    Outcome unpackFiles (std::vector<FileJob>& jobs, const std::atomic<bool>* cancel, juce::String* failedRelative,
                         std::vector<InstallManifest::File>* placed) const;

    void read();

    juce::File archiveFile;
    const ArrivingBytes* arriving = nullptr;
    const std::atomic<bool>* arrivingCancel = nullptr;
    std::unique_ptr<Archive> zip;
    std::vector<std::string> names;
    std::vector<juce::uint64> sizes;
    std::vector<size_t> byName; // entry indices sorted by name, for prefix look-ups
    bool usable = false;
};

} // namespace pellory
