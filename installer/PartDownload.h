#pragma once

#include "installer/ArrivingBytes.h"
#include "model/Outcome.h"
#include <juce_core/juce_core.h>
#include <atomic>
#include <functional>
#include <vector>

namespace pellory
{
/** The end of a download into a ".part" file. */
struct PartDownload
{
    Outcome outcome = Outcome::done(); // done when the whole file arrived
    juce::String digest; // its SHA-256, computed from the bytes as they were written
    bool resumed = false; // continued a part left from before
    bool cut = false; // the connection failed or broke: worth another try, which continues the part
};

/** Bytes on disk so far, and the whole file's size (the announced one, else the answer's
    length; 0 when neither is known). */
using PartProgress = std::function<void (juce::int64 done, juce::int64 total)>;

/** Downloads the address into the ".part" file: every write checked, no byte beyond the
    expected size (0: none known; then none once the volume's free space would fall below 1 GiB
    or a tenth of the volume, the smaller), SHA-256 computed on the way, progress
    about every 100 ms. A link in the part's place is removed, never followed. A part shorter than the expected size is continued with a Range request; a server
    that does not answer with the matching range gets a fresh download. What a broken
    connection leaves stays for the next try; any other failure removes the part. A cancel
    removes it too, unless keepOnCancel is raised (the hub quits) and what is there was written
    whole. An expected size above rangedDownloadAbove is fetched as planRanges() gives when the
    server answers the first range with it (else as one answer), rangedConnections ranges at a
    time, each written at its place and the digest taken on its own thread as the bytes in order
    land; a fault in any range
    stops them all and ends the download as one (a cut keeps every range's bytes for the next
    try, which continues each). The ranges come first, last, then the rest in order: an archive's
    directory is known early. `arriving`, when given, hears every byte on disk. */
PartDownload downloadPart (const juce::URL& url, const juce::File& part, juce::int64 expectedSize,
                           const PartProgress& report, const std::atomic<bool>* cancelFlag,
                           const std::atomic<bool>* keepOnCancel = nullptr, int stallTimeoutSeconds = 30,
                           ArrivingBytes* arriving = nullptr);

/** The bytes [start, end) of a file. */
struct ByteSpan
{
    juce::int64 start = 0, end = 0;

    bool operator== (const ByteSpan& o) const noexcept { return start == o.start && end == o.end; }
};

/** An archive larger than this is fetched as several ranges at once, when its server answers
    ranges: a mirror that caps each connection then gives the line, not the cap. */
constexpr juce::int64 rangedDownloadAbove = (juce::int64) 32 << 20;

/** How many ranges of one archive are fetched at once. */
constexpr int rangedConnections = 4;

/** The ranges a file of `size` bytes is fetched as: above rangedDownloadAbove, pieces of 8 to
    64 MiB (at most 256 of them) that the connections take in order, so that the bytes land
    nearly in order and the digest keeps up with them; else the whole file as one. */
std::vector<ByteSpan> planRanges (juce::int64 size);

/** The note beside a part fetched as ranges: which ranges it holds and how much of each. It is
    written before the first byte of them, and never names a byte not yet written. */
juce::File rangeNoteOf (const juce::File& part);

/** How many bytes of the archive a part holds: the sum its range note gives, else its size. */
juce::int64 bytesHeldIn (const juce::File& part);

/** Removes a part and its range note. */
void deletePart (const juce::File& part);

/** Empties a part where it is (a link in its place is removed) and removes its range note, to be
    fetched again from zero: a reader holding it open goes on reading that same file, which
    Windows could not make anew under its name while the reader holds it. */
void emptyPart (const juce::File& part);

} // namespace pellory
