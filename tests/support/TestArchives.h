#pragma once

#include <juce_core/juce_core.h>
#include <utility>
#include <vector>

namespace pellory
{
/** One entry of a hand-made zip archive. */
struct RawZipEntry
{
    juce::String name;
    juce::MemoryBlock data;
    juce::uint32 externalAttributes = 0100644u << 16; // a plain Unix file
};

/** Unix mode bits in the external attributes of a zip entry. */
constexpr juce::uint32 zipFileMode = 0100644u << 16;
constexpr juce::uint32 zipFolderMode = 0040755u << 16;
constexpr juce::uint32 zipLinkMode = 0120777u << 16;
constexpr juce::uint32 zipFifoMode = 0010644u << 16;

RawZipEntry rawFile (const juce::String& name, const juce::String& content);
RawZipEntry rawFolder (const juce::String& name);
RawZipEntry rawLink (const juce::String& name, const juce::String& linkTarget);

/** Writes a stored (uncompressed) zip byte by byte, so that tests control every entry name and
    attribute, including ones juce::ZipFile::Builder never writes. */
bool writeRawZip (const juce::File& zipFile, const std::vector<RawZipEntry>& entries);

/** Writes a zip with juce::ZipFile::Builder: (path inside the archive, content) pairs, stored
    (compression level 0) unless a level from 1 to 9 is given. */
bool writeZip (const juce::File& zipFile, const std::vector<std::pair<juce::String, juce::String>>& files,
               int compressionLevel = 0);

/** The SHA-256 of a file as 64 lower-case hex digits. */
juce::String sha256Of (const juce::File& file);

/** Every file and folder below a folder, as paths relative to it with "/" between names, sorted. */
juce::StringArray listTree (const juce::File& folder);

} // namespace pellory
