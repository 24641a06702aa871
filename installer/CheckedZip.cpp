#include "installer/CheckedZip.h"
#include "installer/SafePaths.h"
#include "installer/ZipInspection.h"
#include "model/OutsideText.h"
#include <cstring>
#include <array>
#include <set>

#if ! JUCE_WINDOWS
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace pellory
{
namespace
{
const std::array<juce::uint32, 256>& crcTable()
{
    static const auto table = [] {
        std::array<juce::uint32, 256> t {};

        for (juce::uint32 i = 0; i < 256; ++i)
        {
            auto c = i;

            for (int bit = 0; bit < 8; ++bit)
                c = (c & 1u) ? (0xedb88320u ^ (c >> 1)) : (c >> 1);

            t[i] = c;
        }

        return t;
    }();

    return table;
}

juce::uint32 updateCrc (juce::uint32 crc, const juce::uint8* data, size_t size)
{
    // Eight bytes a step through eight tables ("slicing by 8"): several times the speed of one
    // byte a step, which was a tenth of an install's time for large archives.
    static const auto tables = [] {
        std::array<std::array<juce::uint32, 256>, 8> t {};
        t[0] = crcTable();

        for (size_t i = 0; i < 256; ++i)
            for (size_t k = 1; k < 8; ++k)
                t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xffu];

        return t;
    }();

    crc = ~crc;

    for (; size >= 8; size -= 8, data += 8)
    {
        const auto low = crc ^ ((juce::uint32) data[0] | ((juce::uint32) data[1] << 8) | ((juce::uint32) data[2] << 16) | ((juce::uint32) data[3] << 24));
        crc = tables[7][low & 0xffu] ^ tables[6][(low >> 8) & 0xffu] ^ tables[5][(low >> 16) & 0xffu]
              ^ tables[4][low >> 24] ^ tables[3][data[4]] ^ tables[2][data[5]] ^ tables[1][data[6]]
              ^ tables[0][data[7]];
    }

    for (; size > 0; --size, ++data)
        crc = tables[0][(crc ^ *data) & 0xffu] ^ (crc >> 8);

    return ~crc;
}

juce::uint32 le32 (const juce::uint8* p) { return (juce::uint32) p[0] | ((juce::uint32) p[1] << 8) | ((juce::uint32) p[2] << 16) | ((juce::uint32) p[3] << 24); }
juce::uint32 le16 (const juce::uint8* p) { return (juce::uint32) p[0] | ((juce::uint32) p[1] << 8); }

/** The CRC and name of every record of the central directory, in order; empty if it cannot be
    read. The same search as juce::ZipFile's, so both see the same records. */
bool readDirectory (const juce::File& archive, std::vector<juce::uint32>& crcs, std::vector<juce::String>& names)
{
    juce::FileInputStream in (archive);

    if (! in.openedOk())
        return false;

    const auto total = in.getTotalLength();
    const auto tailSize = (int) juce::jmin<juce::int64> (total, 65536 + 22);
    juce::HeapBlock<juce::uint8> tail ((size_t) tailSize);

    if (! in.setPosition (total - tailSize) || in.read (tail.get(), tailSize) != tailSize)
        return false;

    int end = -1;

    for (int i = tailSize - 22; i >= 0; --i)
        if (le32 (tail.get() + i) == 0x06054b50)
        {
            end = i;
            break;
        }

    if (end < 0)
        return false;

    const auto count = (int) le16 (tail.get() + end + 10);
    const auto size = (juce::int64) le32 (tail.get() + end + 12);
    auto offset = (juce::int64) le32 (tail.get() + end + 16);

    if (size <= 0 || size > 64 * 1024 * 1024 || offset + size > total)
        return false;

    juce::HeapBlock<juce::uint8> dir ((size_t) size + 4);

    if (! in.setPosition (offset) || in.read (dir.get(), (int) size) != (int) size)
        return false;

    size_t pos = 0;

    for (int i = 0; i < count; ++i)
    {
        if (pos + 46 > (size_t) size || le32 (dir.get() + pos) != 0x02014b50)
            return false;

        const auto nameLength = le16 (dir.get() + pos + 28);

        if (pos + 46 + nameLength > (size_t) size)
            return false;

        // juce::String misreads invalid UTF-8 (a stray byte passes for '.' or '/'): such a name
        // makes the archive unreadable, before juce::ZipFile has read it.
        const auto* name = (const char*) dir.get() + pos + 46;

        if (! isValidUtf8 (name, nameLength) || std::memchr (name, 0, nameLength) != nullptr)
            return false;

        crcs.push_back (le32 (dir.get() + pos + 16));
        names.push_back (juce::String::fromUTF8 (name, (int) nameLength));
        pos += 46 + nameLength + le16 (dir.get() + pos + 30) + le16 (dir.get() + pos + 32);
    }

    return true;
}

/** An entry name that stays inside the folder it is unpacked to, with "/" between names. */
bool isSafeEntryName (const juce::String& name)
{
    if (name.isEmpty() || name.startsWithChar ('/') || name.containsChar ('\\') || name.containsChar (':'))
        return false;

    for (const auto& part : juce::StringArray::fromTokens (name.trimCharactersAtEnd ("/"), "/", ""))
        if (part.isEmpty() || part == "." || part == "..")
            return false;

    return true;
}
} // namespace

CheckedZip::CheckedZip (const juce::File& archive)
{
    std::vector<juce::uint32> allCrcs;
    std::vector<juce::String> allNames;

    if (! readDirectory (archive, allCrcs, allNames))
        return;

    zip = std::make_unique<juce::ZipFile> (archive);
    const auto count = zip->getNumEntries();

    if (count == 0 || (size_t) count != allNames.size() || ! holdsOnlyFilesAndFolders (*zip))
        return;

    std::set<juce::String> files, folders;

    for (int i = 0; i < count; ++i)
    {
        const auto& name = zip->getEntry (i)->filename;

        if (name != allNames[(size_t) i] || ! isSafeEntryName (name))
            return;

        // Every folder above an entry exists as a folder: a file may not stand where one goes.
        const auto parts = juce::StringArray::fromTokens (name.trimCharactersAtEnd ("/"), "/", "");
        juce::String prefix;

        for (int k = 0; k < parts.size() - 1; ++k)
        {
            prefix += (k > 0 ? "/" : "") + parts[k];
            folders.insert (prefix);
        }

        (name.endsWithChar ('/') ? folders : files).insert (name.trimCharactersAtEnd ("/"));
    }

    for (const auto& f : files)
        if (folders.count (f) != 0)
            return;

    crcs = std::move (allCrcs);
    names = std::move (allNames);
    usable = true;
}

CheckedZip::~CheckedZip() = default;

CheckedZip::Item CheckedZip::find (const juce::String& path) const
{
    Item item;

    if (! usable)
        return item;

    const auto folderPrefix = path + "/";

    for (int i = 0; i < (int) names.size(); ++i)
    {
        const auto& name = names[(size_t) i];

        if (name == path)
        {
            item.found = true;
            item.entries.push_back (i);
        }
        else if (name.startsWith (folderPrefix))
        {
            item.found = item.isFolder = true;
            item.entries.push_back (i);
        }
        else
        {
            continue;
        }

        item.declaredBytes += zip->getEntry (i)->uncompressedSize;
    }

    return item;
}

namespace
{
/** One unpacked file, every write checked. On Windows each file is flushed as it is closed; on
    POSIX its write-back only starts then, and the installer makes all of them durable together
    after the last one (flushTree), which costs one journal commit instead of one per file. */
class EntryWriter
{
public:
    explicit EntryWriter (const juce::File& file)
#if JUCE_WINDOWS
        : out (file, 0)
#endif
    {
#if JUCE_WINDOWS
        ok = out.openedOk() && out.setPosition (0) && out.truncate().wasOk();
#else
        fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ok = fd >= 0;
#endif
    }

    ~EntryWriter()
    {
#if ! JUCE_WINDOWS
        if (fd >= 0)
            ::close (fd);
#endif
    }

    bool isOpen() const noexcept { return ok; }

    bool write (const juce::uint8* data, size_t size)
    {
#if JUCE_WINDOWS
        return out.write (data, size);
#else
        while (size > 0)
        {
            const auto written = ::write (fd, data, size);

            if (written < 0 && errno == EINTR)
                continue;

            if (written <= 0)
                return false;

            data += written;
            size -= (size_t) written;
        }

        return true;
#endif
    }

    bool finish()
    {
#if JUCE_WINDOWS
        out.flush();
        return out.getStatus().wasOk();
#else
#ifdef SYNC_FILE_RANGE_WRITE
        ::sync_file_range (fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
        const bool closed = ::close (fd) == 0;
        fd = -1;
        return closed;
#endif
    }

private:
#if JUCE_WINDOWS
    juce::FileOutputStream out;
#else
    int fd = -1;
#endif
    bool ok = false;
};
} // namespace

CheckedZip::Outcome CheckedZip::unpackEntry (int index, const juce::File& file) const
{
    const auto* entry = zip->getEntry (index);
    std::unique_ptr<juce::InputStream> in (zip->createStreamForEntry (index));

    if (in == nullptr)
        return Outcome::damaged;

    EntryWriter out (file);

    if (! out.isOpen())
        return Outcome::writeFailed;

    const auto declared = entry->uncompressedSize;
    juce::HeapBlock<juce::uint8> buffer (1 << 16);
    juce::int64 done = 0;
    juce::uint32 crc = 0;

    for (;;)
    {
        // One byte past the declared size is enough to see that an entry says less than it holds.
        const auto wanted = (int) juce::jmin<juce::int64> (1 << 16, declared - done + 1);
        const auto got = in->read (buffer.get(), wanted);

        if (got <= 0)
            break;

        done += got;

        if (done > declared)
            return Outcome::damaged;

        crc = updateCrc (crc, buffer.get(), (size_t) got);

        if (! out.write (buffer.get(), (size_t) got))
            return Outcome::writeFailed;
    }

    if (! out.finish())
        return Outcome::writeFailed;

    if (done != declared || crc != crcs[(size_t) index])
        return Outcome::damaged;

    return Outcome::ok;
}

CheckedZip::Outcome CheckedZip::unpack (const juce::String& path, const Item& item, const juce::File& destination) const
{
    if (! item.isFolder)
        return unpackEntry (item.entries.front(), destination);

    if (destination.createDirectory().failed())
        return Outcome::writeFailed;

    for (const auto index : item.entries)
    {
        const auto& name = names[(size_t) index];
        const auto relative = name.substring (path.length() + 1);

        if (relative.isEmpty())
            continue;

        const auto target = destination.getChildFile (relative.trimCharactersAtEnd ("/"));

        if (! isStrictlyInside (target, destination))
            return Outcome::damaged;

        if (name.endsWithChar ('/'))
        {
            if (target.createDirectory().failed())
                return Outcome::writeFailed;

            continue;
        }

        if (target.getParentDirectory().createDirectory().failed())
            return Outcome::writeFailed;

        if (const auto outcome = unpackEntry (index, target); outcome != Outcome::ok)
            return outcome;
    }

    return Outcome::ok;
}

} // namespace pellory
