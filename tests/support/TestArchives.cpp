/*
 * Makes zip files for tests and describes what lies on disk. writeRawZip lays out the format
 * itself, so names, link targets and Unix modes go in just as the entries give them, while
 * writeZip leaves the work to JUCE and can compress. sha256Of and listTree give results that are
 * easy to compare.
 */
#include "support/TestArchives.h"
#include <juce_cryptography/juce_cryptography.h>

namespace pellory
{
namespace
{
// The CRC-32 that zip uses, bit by bit. 0u - (crc & 1u) is all ones when the low bit is set and 0
// otherwise, so the polynomial is applied without a branch. Empty data gives 0.
juce::uint32 crc32Of (const juce::MemoryBlock& data)
{
    juce::uint32 crc = 0xffffffffu;

    for (size_t i = 0; i < data.getSize(); ++i)
    {
        crc ^= (juce::uint8) data[i];

        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }

    return ~crc;
}

// Writes the fields that a local header and a directory entry have in common, in the same order.
// Both sizes are equal because the data is stored uncompressed.
void writeCommonFields (juce::OutputStream& out, const RawZipEntry& e, juce::uint32 crc, int nameBytes)
{
    out.writeShort (10); // version needed
    out.writeShort ((short) (1 << 11)); // UTF-8 names
    out.writeShort (0); // stored
    out.writeShort (0); // time
    out.writeShort ((short) (1 << 5 | 1)); // date: 1980-01-01
    out.writeInt ((int) crc);
    out.writeInt ((int) e.data.getSize());
    out.writeInt ((int) e.data.getSize());
    out.writeShort ((short) nameBytes);
    out.writeShort (0); // extra field
}
} // namespace

RawZipEntry rawFile (const juce::String& name, const juce::String& content)
{
    return { name, juce::MemoryBlock (content.toRawUTF8(), content.getNumBytesAsUTF8()), zipFileMode };
}

RawZipEntry rawFolder (const juce::String& name)
{
    return { name, {}, zipFolderMode };
}

RawZipEntry rawLink (const juce::String& name, const juce::String& linkTarget)
{
    // Zip keeps a symbolic link as an entry whose data is the target path; only the mode tells it
    // from a file.
    return { name, juce::MemoryBlock (linkTarget.toRawUTF8(), linkTarget.getNumBytesAsUTF8()), zipLinkMode };
}

bool writeRawZip (const juce::File& zipFile, const std::vector<RawZipEntry>& entries)
{
    juce::MemoryOutputStream out;
    // The directory repeats each checksum and points back to each local header, so both are kept
    // from the first pass.
    std::vector<juce::uint32> offsets, crcs;

    for (const auto& e : entries)
    {
        // Counted in bytes, not characters: "é.txt" has 5 characters but takes 6 bytes.
        const auto nameBytes = (int) e.name.getNumBytesAsUTF8();
        offsets.push_back ((juce::uint32) out.getPosition());
        crcs.push_back (crc32Of (e.data));
        out.writeInt (0x04034b50);
        writeCommonFields (out, e, crcs.back(), nameBytes);
        out.write (e.name.toRawUTF8(), (size_t) nameBytes);
        out.write (e.data.getData(), e.data.getSize());
    }

    const auto directoryStart = (juce::uint32) out.getPosition();

    for (size_t i = 0; i < entries.size(); ++i)
    {
        const auto& e = entries[i];
        const auto nameBytes = (int) e.name.getNumBytesAsUTF8();
        out.writeInt (0x02014b50);
        // The high byte, 3, tells readers that the upper half of the external attributes is a Unix
        // mode.
        out.writeShort (0x031e); // made on Unix
        writeCommonFields (out, e, crcs[i], nameBytes);
        out.writeShort (0); // comment
        out.writeShort (0); // disk
        out.writeShort (0); // internal attributes
        out.writeInt ((int) e.externalAttributes);
        out.writeInt ((int) offsets[i]);
        out.write (e.name.toRawUTF8(), (size_t) nameBytes);
    }

    // Measured before the end record is begun, so that it covers the directory alone.
    const auto directorySize = (juce::uint32) out.getPosition() - directoryStart;
    out.writeInt (0x06054b50);
    out.writeShort (0);
    out.writeShort (0);
    out.writeShort ((short) entries.size());
    out.writeShort ((short) entries.size());
    out.writeInt ((int) directorySize);
    out.writeInt ((int) directoryStart);
    out.writeShort (0);

    return zipFile.replaceWithData (out.getData(), out.getDataSize());
}

bool writeZip (const juce::File& zipFile, const std::vector<std::pair<juce::String, juce::String>>& files,
               int compressionLevel)
{
    juce::ZipFile::Builder builder;

    for (const auto& [path, content] : files)
        builder.addEntry (new juce::MemoryInputStream (content.toRawUTF8(), content.getNumBytesAsUTF8(), true),
                          compressionLevel, path, juce::Time::getCurrentTime());

    // FileOutputStream would append to an existing file, so the old one goes first.
    zipFile.deleteFile();
    juce::FileOutputStream out (zipFile);
    return out.openedOk() && builder.writeToStream (out, nullptr);
}

juce::String sha256Of (const juce::File& file)
{
    return juce::SHA256 (file).toHexString();
}

juce::StringArray listTree (const juce::File& folder)
{
    juce::StringArray names;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories,
                                                            juce::File::FollowSymlinks::no))
        names.add (entry.getFile().getRelativePathFrom (folder).replaceCharacter ('\\', '/'));

    names.sort (false);
    return names;
}

} // namespace pellory
