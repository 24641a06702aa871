/*
 * Packs a product into a zip held in memory, with the same bytes for the same product data,
 * version and platform. build() writes two text files at the root, then hands each usable install
 * entry to addItem(), which lays out files by the entry's kind through addText() and addBinary().
 * The sizes and file counts come from optional "archive_" members of the product, with small
 * defaults. Entry order, the fixed time and the seeded noise all feed the digest, so a change to
 * any of them changes it.
 */
#include "dev-api/ArchiveBuilder.h"
#include "dev-api/Catalogue.h"

namespace pellory
{
namespace
{
// A fixed time keeps the archive's bytes, and so its digest, the same from run to run.
const juce::Time entryTime (2026, 0, 15, 12, 0, 0, 0, false);

/** `length` zero bytes, never held in memory whole. */
class ZeroStream : public juce::InputStream
{
public:
    explicit ZeroStream (juce::int64 numBytes) : length (numBytes) {}

    juce::int64 getTotalLength() override { return length; }
    bool isExhausted() override { return position >= length; }
    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 newPosition) override
    {
        // A seek beyond either end is clamped and still reports success, so position stays within
        // 0 and length and read() never computes a negative remainder.
        position = juce::jlimit ((juce::int64) 0, length, newPosition);
        return true;
    }

    int read (void* destBuffer, int maxBytesToRead) override
    {
        // The minimum is taken in 64 bits because the rest may exceed an int; the result fits,
        // being at most maxBytesToRead. With length 10 and position 8, a request for 4 bytes gives
        // 2, and the next one gives 0, which marks the end.
        const auto n = (int) juce::jmin ((juce::int64) maxBytesToRead, length - position);
        std::memset (destBuffer, 0, (size_t) juce::jmax (0, n));
        position += juce::jmax (0, n);
        return juce::jmax (0, n);
    }

private:
    const juce::int64 length;
    juce::int64 position = 0;
};

bool isUsableEntryPath (const juce::String& path)
{
    // Entry paths must stay relative and inside the archive's root. The test for ".." is on the
    // plain text, so a name such as "a..b" is refused too.
    return path.isNotEmpty() && ! path.startsWithChar ('/') && ! path.contains ("..")
           && ! path.containsAnyOf ("\\:");
}
} // namespace

// The version is the caller's argument; the product's own "version" member is not read in this
// class.
ArchiveBuilder::ArchiveBuilder (const juce::var& productToPack, const juce::String& versionToPack,
                                const juce::String& platformToPack)
    : product (productToPack),
      id (productToPack["id"].toString()),
      version (versionToPack),
      platform (platformToPack)
{
}

juce::String ArchiveBuilder::versionText() const
{
    return id + " " + version + " " + platform + "\n";
}

juce::String ArchiveBuilder::binaryName (const juce::String& stem) const
{
    // "Big Synth" becomes "Big Synth.exe" on "win" and "big-synth" on any other platform.
    if (platform == "win")
        return stem + ".exe";

    return stem.toLowerCase().replaceCharacter (' ', '-');
}

size_t ArchiveBuilder::binarySize() const
{
    // A missing member converts to 0, so it falls back to 6144 bytes, as zero and negative values
    // do.
    const auto kilobytes = static_cast<int> (product["archive_payload_kb"]);
    return kilobytes > 0 ? static_cast<size_t> (kilobytes) * 1024 : 6 * 1024;
}

void ArchiveBuilder::addText (juce::ZipFile::Builder& zip, const juce::String& path, const juce::String& text) const
{
    // The MemoryBlock copies the text, since the zip builder takes ownership of the stream and
    // reads it only in writeToStream(), after the string may be gone.
    zip.addEntry (new juce::MemoryInputStream (juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8())),
                  9, path, entryTime);
}

void ArchiveBuilder::addBinary (juce::ZipFile::Builder& zip, const juce::String& path, size_t numBytes) const
{
    // Noise from a seed of the content's identity: the same archive every time, and a
    // different one for every version, so a digest mix-up cannot go unnoticed.
    juce::Random noise ((id + "/" + version + "/" + platform + "/" + path).hashCode64());
    juce::MemoryBlock data (numBytes);
    noise.fillBitsRandomly (data.getData(), data.getSize());

    // The header overwrites the start of the noise, so the build can be read from the binary
    // itself. It is cut to numBytes when the file is smaller than the header. Level 0 below stores
    // the bytes as they are, because noise does not compress.
    const auto header = "QVZ " + versionText();
    data.copyFrom (header.toRawUTF8(), 0, juce::jmin (header.getNumBytesAsUTF8(), numBytes));

    zip.addEntry (new juce::MemoryInputStream (std::move (data)), 0, path, entryTime);
}

void ArchiveBuilder::addItem (juce::ZipFile::Builder& zip, const juce::String& path, const juce::String& kind) const
{
    // For "Plugins/Foo.vst3" itemName is "Foo.vst3" and stem is "Foo". A path without "/" or a
    // name without "." is kept whole.
    const auto itemName = path.fromLastOccurrenceOf ("/", false, false);
    const auto stem = itemName.upToLastOccurrenceOf (".", false, false);

    if (kind == "vst3")
    {
        if (platform == "win")
            addBinary (zip, path + "/Contents/x86_64-win/" + itemName, binarySize());
        else if (platform == "mac")
            addBinary (zip, path + "/Contents/MacOS/" + stem, binarySize());
        else
            addBinary (zip, path + "/Contents/x86_64-linux/" + stem + ".so", binarySize());

        addText (zip, path + "/Contents/Resources/VERSION.txt", versionText());
        addText (zip, path + "/Contents/Resources/moduleinfo.json",
                 "{ \"Name\": \"" + stem + "\", \"Version\": \"" + version + "\", \"Vendor\": \"Quorvane\" }\n");

        // "archive_zero_files" files of "archive_zero_mib" MiB of zeros: gigabytes to unpack
        // from an archive of a few megabytes.
        const auto zeroFiles = juce::jlimit (0, 1000, static_cast<int> (product["archive_zero_files"]));
        // The cast comes before the shift because 4000 MiB is 4194304000 bytes, more than a signed
        // 32-bit int holds.
        const auto zeroBytes = (juce::int64) juce::jlimit (0, 4000, static_cast<int> (product["archive_zero_mib"])) << 20;

        for (int i = 0; i < zeroFiles; ++i)
            zip.addEntry (new ZeroStream (zeroBytes), 1, path + "/Contents/Resources/Zeros/" + juce::String (i) + ".bin", entryTime);
    }
    else if (kind == "app")
    {
        // "archive_file_count" spreads the payload over that many files, as a sample library would.
        const auto files = juce::jlimit (1, 100000, static_cast<int> (product["archive_file_count"]));

        // The division drops the remainder: the default 6144 bytes over 100 files gives 61 bytes
        // each. With more files than bytes each file is empty.
        if (files > 1)
            for (int i = 0; i < files; ++i)
                addBinary (zip, path + "/Data/" + juce::String (i).paddedLeft ('0', 5) + ".bin", binarySize() / (size_t) files);
        else
            addBinary (zip, path + "/" + binaryName (itemName), binarySize());
        addText (zip, path + "/VERSION.txt", versionText());
        addText (zip, path + "/Presets/Init.qvzpreset", "name=Init\nversion=" + version + "\n");
    }
    else if (kind == "reaktor")
    {
        // Here the entry's path is the file itself, not a folder, so no VERSION.txt goes beside it
        // and the version stands in the text.
        addText (zip, path, "REAKTOR ENSEMBLE\nname=" + stem + "\nversion=" + version + "\nplatform=" + platform + "\n" + juce::String::repeatedString ("panel;", 400) + "\n");
    }
    else
    {
        addBinary (zip, path, binarySize());
    }
}

juce::MemoryBlock ArchiveBuilder::build() const
{
    juce::ZipFile::Builder zip;
    addText (zip, "VERSION.txt", versionText());
    addText (zip, "README.txt", product["name"].toString() + " " + version + "\n\nThank you for choosing Quorvane.\n");

    // Entries with an unusable path are left out silently, and the rest of the archive is still
    // built. The order is that of the product's "install" array.
    for (const auto& entry : Catalogue::installEntriesFor (product, platform))
        if (isUsableEntryPath (entry["path"].toString()))
            addItem (zip, entry["path"].toString(), entry["to"].toString());

    juce::MemoryOutputStream out;
    zip.writeToStream (out, nullptr);
    return out.getMemoryBlock();
}

} // namespace pellory
