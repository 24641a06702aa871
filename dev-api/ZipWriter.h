#pragma once

#include <juce_core/juce_core.h>
#include <string>
#include <vector>

namespace pellory
{
/** Writes zip archives byte by byte for tests: zip64 records and fields, folder entries, any
    number of entries, and entries of gigabytes of zeros that take a few kilobytes each. */
class ZipWriter
{
public:
    /** A stored file. */
    void addFile (const std::string& name, const void* data, size_t size);

    /** A folder entry ("/" ends its name). */
    void addFolder (const std::string& name);

    /** A deflated file of `bytes` zero bytes, built without compressing them all. */
    void addZeros (const std::string& name, juce::uint64 bytes);

    enum class End
    {
        plain, // zip64 records only where a count, size or offset needs them
        zip64, // zip64 fields in every entry and the zip64 end records, whatever the figures
        cutCount // no zip64 end records: the count cut to 16 bits, as a careless writer leaves it
    };

    juce::MemoryBlock finish (End end) const;

private:
    struct Entry
    {
        std::string name;
        juce::MemoryBlock data; // as stored in the archive
        juce::uint64 size = 0; // uncompressed
        juce::uint32 crc = 0;
        bool deflated = false;
        bool folder = false;
    };

    std::vector<Entry> entries;
};

} // namespace pellory
