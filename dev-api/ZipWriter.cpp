/*
 * Collects entries in memory and lays them out as one zip archive. The add methods prepare each
 * entry's checksum and stored data, so finish() only writes bytes: every local header with its
 * data, then the central directory, then the end records. Offsets noted in the first pass feed the
 * second, and the same needs64 test decides the form of both headers of an entry. finish() leaves
 * the entries alone, so it can be called again with another End.
 */
#include "dev-api/ZipWriter.h"
#include <zlib.h>
#include <map>

namespace pellory
{
namespace
{
// In a 32-bit field this value means that the real figure is in the zip64 extra field. A figure
// equal to it therefore has to go wide too, hence the >= tests.
constexpr juce::uint32 cut32 = 0xffffffffu;

// The stream's write calls are little-endian, as zip requires.
struct Bytes
{
    juce::MemoryOutputStream& out;

    void u16 (juce::uint32 v) { out.writeShort ((short) (v & 0xffffu)); }
    void u32 (juce::uint32 v) { out.writeInt ((int) v); }
    void u64 (juce::uint64 v) { out.writeInt64 ((juce::int64) v); }
};

/** A raw deflate stream of `bytes` zeros after a full flush from a fresh state: the same bytes
    wherever it stands, so a long run of zeros is one piece repeated. */
juce::MemoryBlock deflatedZeros (size_t bytes, bool last)
{
    z_stream z {};
    // Negative window bits give a raw stream without zlib's header and trailer, which is what a
    // zip entry holds.
    deflateInit2 (&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    std::vector<Bytef> in (bytes, 0), out (deflateBound (&z, (uLong) bytes) + 64);
    z.next_in = in.data();
    z.avail_in = (uInt) in.size();
    z.next_out = out.data();
    z.avail_out = (uInt) out.size();
    // A full flush ends on a byte boundary and forgets the history, so pieces can be joined.
    // Finishing marks the final block, which only the last piece may carry.
    deflate (&z, last ? Z_FINISH : Z_FULL_FLUSH);
    juce::MemoryBlock result (out.data(), out.size() - z.avail_out);
    deflateEnd (&z);
    return result;
}
} // namespace

void ZipWriter::addFile (const std::string& name, const void* data, size_t size)
{
    Entry e;
    e.name = name;
    e.data = juce::MemoryBlock (data, size);
    e.size = size;
    e.crc = (juce::uint32) crc32 (0, static_cast<const Bytef*> (data), (uInt) size);
    entries.push_back (std::move (e));
}

void ZipWriter::addFolder (const std::string& name)
{
    Entry e;
    e.name = name;
    e.folder = true;
    e.crc = 0;
    entries.push_back (std::move (e));
}

void ZipWriter::addZeros (const std::string& name, juce::uint64 bytes)
{
    constexpr size_t piece = 1 << 20;
    // Both values are computed on the first call and reused: one piece is 1 MiB of zeros.
    static const auto repeated = deflatedZeros (piece, false);
    static const auto pieceCrc = crc32 (0, std::vector<Bytef> (piece, 0).data(), (uInt) piece);

    Entry e;
    e.name = name;
    e.size = bytes;
    e.deflated = true;
    juce::MemoryOutputStream data;
    uLong crc = crc32 (0, nullptr, 0);

    // For 2.5 MiB this appends two pieces and leaves a rest of 524288 bytes.
    for (juce::uint64 i = 0; i < bytes / piece; ++i)
    {
        data << repeated;
        // Derives the checksum of the joined data from the two parts, without reading the zeros
        // again.
        crc = crc32_combine (crc, pieceCrc, (z_off_t) piece);
    }

    const auto rest = (size_t) (bytes % piece);
    // Needed even when the rest is 0, because the stream must end with a final block.
    data << deflatedZeros (rest, true);
    // The extra element keeps the vector from being empty; only rest bytes are counted.
    crc = crc32_combine (crc, crc32 (0, std::vector<Bytef> (rest + 1, 0).data(), (uInt) rest), (z_off_t) rest);
    e.crc = (juce::uint32) crc;
    e.data = data.getMemoryBlock();
    entries.push_back (std::move (e));
}

juce::MemoryBlock ZipWriter::finish (End end) const
{
    juce::MemoryOutputStream out;
    Bytes b { out };
    std::vector<juce::uint64> offsets;

    const auto needs64 = [end] (const Entry& e, juce::uint64 offset) {
        return end == End::zip64 || e.size >= cut32 || e.data.getSize() >= cut32 || offset >= cut32;
    };

    // Both headers carry the same fixed fields after the signature (and, in the directory,
    // the version made by).
    const auto common = [&b] (const Entry& e, bool wide, size_t extraBytes) {
        // The version is written times ten: 45 (4.5) for zip64, 20 for deflate, 10 for a plain
        // stored entry.
        b.u16 (wide ? 45 : (e.deflated ? 20 : 10)); // version needed
        b.u16 (1u << 11); // UTF-8 names
        b.u16 (e.deflated ? 8 : 0);
        b.u16 (0); // time
        // The day is in the low five bits and the month starts at bit 5; the years since 1980,
        // here 0, start at bit 9.
        b.u16 (1u << 5 | 1); // date: 1980-01-01
        b.u32 (e.crc);
        b.u32 (wide ? cut32 : (juce::uint32) e.data.getSize());
        b.u32 (wide ? cut32 : (juce::uint32) e.size);
        b.u16 ((juce::uint32) e.name.size());
        b.u16 ((juce::uint32) extraBytes);
    };

    for (const auto& e : entries)
    {
        const auto offset = (juce::uint64) out.getPosition();
        const bool wide = needs64 (e, offset);
        offsets.push_back (offset);
        b.u32 (0x04034b50);
        // 20 bytes of extra field: id and length at 2 each, then two sizes at 8 each.
        common (e, wide, wide ? 20 : 0);
        out.write (e.name.data(), e.name.size());

        if (wide)
        {
            // Id 1 marks the zip64 field. Its order is fixed: uncompressed size, then compressed
            // size.
            b.u16 (1);
            b.u16 (16);
            b.u64 (e.size);
            b.u64 (e.data.getSize());
        }

        out << e.data;
    }

    const auto directoryStart = (juce::uint64) out.getPosition();

    for (size_t i = 0; i < entries.size(); ++i)
    {
        const auto& e = entries[i];
        const bool wide = needs64 (e, offsets[i]);
        b.u32 (0x02014b50);
        b.u16 (0x0300 | 45); // made on Unix
        // 28 bytes here, as the directory's extra field also holds the 8-byte offset.
        common (e, wide, wide ? 28 : 0);
        b.u16 (0); // comment
        b.u16 (0); // disk
        b.u16 (0); // internal attributes
        // The upper 16 bits hold the Unix mode: a folder with 0755 or a regular file with 0644.
        b.u32 ((e.folder ? 0040755u : 0100644u) << 16);
        b.u32 (wide ? cut32 : (juce::uint32) offsets[i]);
        out.write (e.name.data(), e.name.size());

        if (wide)
        {
            b.u16 (1);
            b.u16 (24);
            b.u64 (e.size);
            b.u64 (e.data.getSize());
            b.u64 (offsets[i]);
        }
    }

    const auto directoryEnd = (juce::uint64) out.getPosition();
    const auto directorySize = directoryEnd - directoryStart;
    const auto count = (juce::uint64) entries.size();
    const bool wideEnd = end == End::zip64
                         || (end == End::plain && (count > 0xffff || directoryStart >= cut32 || directorySize >= cut32));

    if (wideEnd)
    {
        b.u32 (0x06064b50);
        // The record takes 56 bytes; its signature and this field, 12 together, are not counted.
        b.u64 (44); // size of the rest of the record
        b.u16 (0x0300 | 45);
        b.u16 (45);
        b.u32 (0); // this disk
        b.u32 (0); // the directory's disk
        b.u64 (count);
        b.u64 (count);
        b.u64 (directorySize);
        b.u64 (directoryStart);

        b.u32 (0x07064b50);
        b.u32 (0);
        // The locator points to the zip64 end record, which starts where the directory ended.
        b.u64 (directoryEnd);
        b.u32 (1); // disks
    }

    b.u32 (0x06054b50);
    b.u16 (0);
    b.u16 (0);
    // With cutCount, 65537 entries are written as 1. With plain, the mask changes nothing, since a
    // larger count has already set wideEnd.
    b.u16 (wideEnd ? 0xffffu : (juce::uint32) (count & 0xffff));
    b.u16 (wideEnd ? 0xffffu : (juce::uint32) (count & 0xffff));
    b.u32 (wideEnd ? cut32 : (juce::uint32) directorySize);
    b.u32 (wideEnd ? cut32 : (juce::uint32) directoryStart);
    // Length of the archive comment, which is empty.
    b.u16 (0);

    return out.getMemoryBlock();
}

} // namespace pellory
