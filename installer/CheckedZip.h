#pragma once

#include <juce_core/juce_core.h>
#include <memory>
#include <vector>

namespace pellory
{
/** A zip archive unpacked item by item with every write checked. juce::ZipFile::uncompressTo
    ignores write errors and checks neither sizes nor CRCs, so a full disk or a damaged entry
    gave a truncated item that passed for installed. */
class CheckedZip
{
public:
    explicit CheckedZip (const juce::File& archive);
    ~CheckedZip();

    /** False for an archive that cannot be read, has no entries, holds anything but plain files
        and folders, or has entry names that could land outside the folder they are unpacked to. */
    bool isUsable() const noexcept { return usable; }

    /** One described item: a file entry, or a folder with the entries below it. */
    struct Item
    {
        bool found = false;
        bool isFolder = false;
        std::vector<int> entries; // indices into the archive
        juce::int64 declaredBytes = 0; // sum of the uncompressed sizes the directory declares
    };

    Item find (const juce::String& path) const;

    enum class Outcome
    {
        ok,
        writeFailed, // the disk refused a write, a flush or a close
        damaged // an entry's size or CRC differs from the directory
    };

    /** Writes the item at `destination` (a file, or a folder and everything below it). */
    Outcome unpack (const juce::String& path, const Item& item, const juce::File& destination) const;

private:
    Outcome unpackEntry (int index, const juce::File& file) const;

    std::unique_ptr<juce::ZipFile> zip;
    std::vector<juce::uint32> crcs;
    std::vector<juce::String> names;
    bool usable = false;
};

} // namespace pellory
