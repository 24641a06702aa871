#include "installer/PartDownload.h"
#include "text/Translate.h"
#include "installer/Sha256.h"
#include "installer/AtomicFile.h"
#include "net/HttpTransport.h"
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#if JUCE_WINDOWS
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace pellory
{
namespace
{
// Bounds what a note beside a part may hold: as many ranges as planRanges() ever gives, each a
// line of three numbers of at most 18 digits.
constexpr int maxRanges = 256;
constexpr juce::int64 maxNoteBytes = 64 + maxRanges * 60;

enum class DownloadFault
{
    none,
    badStatus, // the server refused the archive
    rangeRefused, // a resume was not answered with the rest of the file
    tooLarge, // more bytes than the descriptor announced
    noRoom, // the download folder's volume reached its reserve
    writeFailed
};

/** Removes the link at `file`, never what it points to. */
bool removeLink (const juce::File& file)
{
#if JUCE_WINDOWS
    const auto path = file.getFullPathName();
    const auto attributes = GetFileAttributesW (path.toWideCharPointer());

    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return RemoveDirectoryW (path.toWideCharPointer()) != 0;

    return DeleteFileW (path.toWideCharPointer()) != 0;
#else
    return ::unlink (file.getFullPathName().toRawUTF8()) == 0;
#endif
}

/** The ".part" file, opened for writing without following a link: a link found in its place
    (left there by anyone) is removed, the link itself and never what it points to. */
class PartFile
{
public:
    ~PartFile() { closeHandle(); }

    /** Opens the file (made if missing); emptied when `offset` is 0, else it must be exactly
        `offset` bytes long. */
    bool open (const juce::File& file, juce::int64 offset)
    {
        for (int attempt = 0; attempt < 2; ++attempt)
        {
            const auto opened = openOnce (file);

            if (opened == Opened::ok)
                break;

            if (opened == Opened::failed || ! removeLink (file))
                return false;
        }

        if (! isOpen())
            return false;

#if JUCE_WINDOWS
        LARGE_INTEGER zero {}, end {};

        if (offset == 0 && (SetFilePointerEx (handle, zero, nullptr, FILE_BEGIN) == 0 || SetEndOfFile (handle) == 0))
            return false;

        return SetFilePointerEx (handle, zero, &end, FILE_END) != 0 && end.QuadPart == offset;
#else
        if (offset == 0 && ::ftruncate (fd, 0) != 0)
            return false;

        return ::lseek (fd, 0, SEEK_END) == (off_t) offset;
#endif
    }

    /** Opens the file (made if missing) to be written at any offset; emptied when asked. */
    bool openForRanges (const juce::File& file, bool empty)
    {
        for (int attempt = 0; attempt < 2 && ! isOpen(); ++attempt)
        {
            const auto opened = openOnce (file);

            if (opened == Opened::failed || (opened == Opened::link && ! removeLink (file)))
                return false;
        }

        if (! isOpen() || ! empty)
            return isOpen();

#if JUCE_WINDOWS
        LARGE_INTEGER zero {};
        return SetFilePointerEx (handle, zero, nullptr, FILE_BEGIN) != 0 && SetEndOfFile (handle) != 0;
#else
        return ::ftruncate (fd, 0) == 0;
#endif
    }

    /** Writes the bytes at `offset`, whatever the file position. */
    bool writeAt (juce::int64 offset, const void* data, size_t size)
    {
        auto* bytes = static_cast<const char*> (data);

        while (size > 0)
        {
#if JUCE_WINDOWS
            OVERLAPPED at {};
            at.Offset = (DWORD) ((juce::uint64) offset & 0xffffffffu);
            at.OffsetHigh = (DWORD) ((juce::uint64) offset >> 32);
            DWORD written = 0;
            const auto chunk = (DWORD) juce::jmin<size_t> (size, 1 << 30);

            if (WriteFile (handle, bytes, chunk, &written, &at) == 0 || written == 0)
                return false;
#else
            const auto written = ::pwrite (fd, bytes, size, (off_t) offset);

            if (written < 0 && errno == EINTR)
                continue;

            if (written <= 0)
                return false;
#endif
            bytes += written;
            offset += (juce::int64) written;
            size -= (size_t) written;
        }

        return true;
    }

    bool write (const void* data, size_t size)
    {
        auto* bytes = static_cast<const char*> (data);

        while (size > 0)
        {
#if JUCE_WINDOWS
            DWORD written = 0;
            const auto chunk = (DWORD) juce::jmin<size_t> (size, 1 << 30);

            if (WriteFile (handle, bytes, chunk, &written, nullptr) == 0 || written == 0)
                return false;
#else
            const auto written = ::write (fd, bytes, size);

            if (written < 0 && errno == EINTR)
                continue;

            if (written <= 0)
                return false;
#endif
            bytes += written;
            size -= (size_t) written;
        }

        return true;
    }

    /** False when the close reports a failure. */
    bool close() { return closeHandle(); }

private:
    enum class Opened
    {
        ok,
        link,
        failed
    };

#if JUCE_WINDOWS
    bool isOpen() const noexcept { return handle != INVALID_HANDLE_VALUE; }

    Opened openOnce (const juce::File& file)
    {
        // The reparse point itself is opened, never its target; its attributes tell a link.
        // Shared for writing: the ranges of one download are written through handles of their own.
        handle = CreateFileW (file.getFullPathName().toWideCharPointer(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);

        if (handle == INVALID_HANDLE_VALUE)
            return Opened::failed;

        BY_HANDLE_FILE_INFORMATION info {};

        if (GetFileInformationByHandle (handle, &info) != 0
            && (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0)
            return Opened::ok;

        const bool link = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        closeHandle();
        return link ? Opened::link : Opened::failed;
    }

    bool closeHandle()
    {
        if (handle == INVALID_HANDLE_VALUE)
            return true;

        const bool closed = CloseHandle (handle) != 0;
        handle = INVALID_HANDLE_VALUE;
        return closed;
    }

    HANDLE handle = INVALID_HANDLE_VALUE;
#else
    bool isOpen() const noexcept { return fd >= 0; }

    Opened openOnce (const juce::File& file)
    {
        // Non-blocking, so that a pipe put there cannot hold the open; only a plain file is used.
        fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);

        if (fd < 0)
        {
            struct stat info {};
            const bool link = errno == ELOOP && ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISLNK (info.st_mode);
            return link ? Opened::link : Opened::failed;
        }

        struct stat info {};

        if (::fstat (fd, &info) == 0 && S_ISREG (info.st_mode))
            return Opened::ok;

        closeHandle();
        return Opened::failed;
    }

    bool closeHandle()
    {
        if (fd < 0)
            return true;

        const bool closed = ::close (fd) == 0;
        fd = -1;
        return closed;
    }

    int fd = -1;
#endif
};

/** How much of the download folder's volume may be filled by a download of unknown size: it
    stops before the free space falls below 1 GiB or a tenth of the volume, the smaller. */
class RoomWatch
{
public:
    explicit RoomWatch (const juce::File& folder) : where (folder) {}

    /** False when `bytes` more would take the free space below the reserve. */
    bool allows (juce::int64 bytes)
    {
        // The free space is looked at again every few megabytes, and before any refusal.
        if (bytes > left || sinceLook + bytes > lookEvery)
            look();

        if (bytes > left)
            return false;

        left -= bytes;
        sinceLook += bytes;
        return true;
    }

private:
    void look()
    {
        const auto free = where.getBytesFreeOnVolume();
        const auto total = where.getVolumeTotalSize();
        const auto reserve = juce::jmin ((juce::int64) 1 << 30, total / 10);
        left = free - reserve;
        sinceLook = 0;
    }

    static constexpr juce::int64 lookEvery = 4 << 20;
    const juce::File where;
    juce::int64 left = -1;
    juce::int64 sinceLook = 0;
};

/** Writes the answer into the ".part" file as it arrives, every write checked, while hashing
    the same bytes and reporting progress about every 100 ms. */
class PartWriter : public HttpReceiver
{
public:
    PartWriter (const juce::File& partFile, juce::int64 alreadyOnDisk, Sha256& digest,
                juce::int64 expectedBytes, PartProgress reportProgress, ArrivingBytes* arrivingBytes)
        : part (partFile), offset (alreadyOnDisk), hash (digest),
          expectedSize (expectedBytes), report (std::move (reportProgress)), room (partFile.getParentDirectory()),
          arriving (arrivingBytes)
    {
    }

    bool begin (int status, juce::int64 contentLength, const juce::String& contentRange) override
    {
        if (offset > 0)
        {
            // Only "bytes OFFSET-LAST/TOTAL" continues the file on disk; anything else starts over.
            const auto expectedStart = "bytes " + juce::String (offset) + "-";
            const auto total = contentRange.fromLastOccurrenceOf ("/", false, false);

            if (status != 206 || ! contentRange.startsWith (expectedStart)
                || (expectedSize > 0 && total != juce::String (expectedSize)))
                return fail (DownloadFault::rangeRefused);
        }
        else if (status < 200 || status > 299 || status == 206)
        {
            return fail (DownloadFault::badStatus);
        }

        if (expectedSize > 0 && contentLength > 0 && offset + contentLength > expectedSize)
            return fail (DownloadFault::tooLarge);

        base = contentLength > 0 ? offset + contentLength : expectedSize;
        out = std::make_unique<PartFile>();

        if (! out->open (part, offset))
            return fail (DownloadFault::writeFailed);

        // Where this answer starts: a speed is measured from here, not from its first piece.
        report (offset, base);
        return true;
    }

    bool receive (const void* data, size_t size) override
    {
        if (expectedSize > 0 && offset + written + (juce::int64) size > expectedSize)
            return fail (DownloadFault::tooLarge);

        // Without a size to hold it to, a download could fill the disk: the volume's reserve is.
        if (expectedSize <= 0 && ! room.allows ((juce::int64) size))
            return fail (DownloadFault::noRoom);

        if (! out->write (data, size) || ! hash.update (data, size))
            return fail (DownloadFault::writeFailed);

        if (arriving != nullptr)
            arriving->written (offset + written, offset + written + (juce::int64) size);

        written += (juce::int64) size;

        const auto now = juce::Time::getMillisecondCounter();

        if (now - lastReport >= 100)
        {
            lastReport = now;
            report (offset + written, base);
        }

        return true;
    }

    /** Flushes and closes the file; false when a write, the flush or the close failed. */
    bool close()
    {
        if (out == nullptr)
            return fault != DownloadFault::writeFailed;

        const bool ok = out->close();
        out.reset();

        if (! ok)
            fault = DownloadFault::writeFailed;

        return fault != DownloadFault::writeFailed;
    }

    juce::int64 bytesOnDisk() const noexcept { return offset + written; }
    DownloadFault getFault() const noexcept { return fault; }

private:
    bool fail (DownloadFault f)
    {
        fault = f;
        return false;
    }

    const juce::File part;
    const juce::int64 offset;
    Sha256& hash;
    const juce::int64 expectedSize;
    const PartProgress report;
    RoomWatch room;
    ArrivingBytes* const arriving;
    std::unique_ptr<PartFile> out;
    juce::int64 written = 0;
    juce::int64 base = 0;
    juce::uint32 lastReport = 0;
    DownloadFault fault = DownloadFault::none;
};

/** Hashes the first bytes of a file; false when it cannot be read whole or the flag rises. */
bool hashExisting (const juce::File& file, juce::int64 length, Sha256& hash, const std::atomic<bool>* cancel)
{
    juce::FileInputStream in (file);

    if (! in.openedOk())
        return false;

    std::vector<char> buffer (1 << 20);
    juce::int64 left = length;

    while (left > 0)
    {
        if (cancel != nullptr && cancel->load())
            return false;

        const auto n = in.read (buffer.data(), (int) juce::jmin<juce::int64> (left, (juce::int64) buffer.size()));

        if (n <= 0 || ! hash.update (buffer.data(), (size_t) n))
            return false;

        left -= n;
    }

    return true;
}

/** The texts of the download's ends, shared by both ways of fetching. */
juce::String writeFailedText() { return TRANS ("Impossible d'écrire le fichier téléchargé. Vérifie l'espace disque."); }
juce::String corruptText() { return TRANS ("Le fichier est corrompu (somme de contrôle différente). Rien n'a été installé."); }
juce::String failedText() { return TRANS ("Le téléchargement a échoué. Vérifie ta connexion et réessaie."); }
juce::String incompleteText() { return TRANS ("Le fichier téléchargé est incomplet."); }

/** One range of a ranged download: where it lies and how much of it is on disk. */
struct Span
{
    juce::int64 start = 0;
    std::atomic<juce::int64> end { 0 }; // moved to the file's end when the server sends it whole
    std::atomic<juce::int64> held { 0 }; // bytes from start written, every one checked
    std::atomic<bool> begun { false }, finished { false };
    std::atomic<bool> whole { false }; // answered with the whole file (set before `begun`)
    DownloadFault fault = DownloadFault::none; // set before `finished`
    HttpOutcome outcome = HttpOutcome::complete; // a range not asked for was whole already
};

/** A ranged download's digest, taken in order by whichever thread holds the next bytes: the
    connection receiving them hashes them from its buffer as they arrive (no second copy, no
    wake-up per piece), and the hashing thread reads from the file what landed ahead of that. */
class InOrderHash
{
public:
    enum class Offer
    {
        taken,
        notNext,
        busy // next in order, but another thread is hashing: the hashing thread must read them
    };

    /** Hashes `bytes` at `at` if they are the next in order and no other thread is hashing. */
    Offer offer (juce::int64 at, const void* bytes, size_t n)
    {
        if (reached.load (std::memory_order_acquire) != at)
            return Offer::notNext;

        // A connection never waits for the hashing thread: it goes on receiving.
        std::unique_lock<std::mutex> hold (lock, std::try_to_lock);

        if (! hold.owns_lock())
            return Offer::busy;

        if (reached.load (std::memory_order_relaxed) != at)
            return Offer::notNext;

        take (bytes, n);
        return Offer::taken;
    }

    /** Hashes whatever of [from, from + n), read from the file, is not hashed yet. */
    void catchUp (juce::int64 from, const char* bytes, size_t n)
    {
        const std::lock_guard<std::mutex> hold (lock);
        const auto at = reached.load (std::memory_order_relaxed);

        if (at < from)
            failed = true; // a gap: cannot be, as bytes are only read from where the hash is
        else if (at < from + (juce::int64) n)
            take (bytes + (at - from), n - (size_t) (at - from));
    }

    /** How far the hash reaches: every byte before it is hashed. */
    juce::int64 reach() const noexcept { return reached.load (std::memory_order_acquire); }

    bool hasFailed() const noexcept { return failed.load(); }
    void fail() noexcept { failed = true; }

    juce::String finishHex() { return failed ? juce::String() : hash.finishHex(); }

private:
    void take (const void* bytes, size_t n)
    {
        if (! hash.update (bytes, n))
            failed = true;

        reached.store (reached.load (std::memory_order_relaxed) + (juce::int64) n, std::memory_order_release);
    }

    std::mutex lock;
    Sha256 hash;
    std::atomic<juce::int64> reached { 0 };
    std::atomic<bool> failed { false };
};

/** Reads a range note; false when it is not one for a part of `size` bytes, or names bytes
    beyond what the part holds. */
bool readRangeNote (const juce::File& part, juce::int64 size, std::vector<ByteSpan>& layout, std::vector<juce::int64>& held)
{
    const auto note = rangeNoteOf (part);

    if (! note.existsAsFile() || note.isSymbolicLink() || note.getSize() > maxNoteBytes || ! part.existsAsFile() || part.isSymbolicLink())
        return false;

    auto lines = juce::StringArray::fromLines (note.loadFileAsString().trim());
    lines.removeEmptyStrings();

    if (lines.size() < 3 || lines.size() > 2 + maxRanges || lines[0] != "ranges 1" || lines[1] != "size " + juce::String (size))
        return false;

    const auto number = [] (const juce::String& text, juce::int64& value) {
        if (text.isEmpty() || text.length() > 18 || ! text.containsOnly ("0123456789"))
            return false;

        value = text.getLargeIntValue();
        return true;
    };

    juce::int64 expectedStart = 0, furthest = 0;

    for (int i = 2; i < lines.size(); ++i)
    {
        const auto fields = juce::StringArray::fromTokens (lines[i], " ", {});
        juce::int64 start = 0, end = 0, done = 0;

        if (fields.size() != 3 || ! number (fields[0], start) || ! number (fields[1], end) || ! number (fields[2], done)
            || start != expectedStart || end <= start || end > size || done > end - start)
            return false;

        layout.push_back ({ start, end });
        held.push_back (done);
        expectedStart = end;
        // A range that holds nothing yet may lie past the end of the file.
        if (done > 0)
            furthest = juce::jmax (furthest, start + done);
    }

    return expectedStart == size && part.getSize() >= furthest;
}

bool writeRangeNote (const juce::File& part, juce::int64 size, const std::vector<std::unique_ptr<Span>>& spans)
{
    juce::String text = "ranges 1\nsize " + juce::String (size) + "\n";

    for (const auto& span : spans)
        text << span->start << " " << span->end.load() << " " << span->held.load() << "\n";

    return replaceFileAtomically (rangeNoteOf (part), text);
}

/** Receives one range into its place in the part, every write checked. */
class SpanWriter : public HttpReceiver
{
public:
    SpanWriter (const juce::File& partFile, juce::int64 fileSize, Span& s, bool mayBeWhole, std::condition_variable& landed,
                InOrderHash& digest, ArrivingBytes* arrivingBytes)
        : part (partFile), size (fileSize), span (s), wholeAllowed (mayBeWhole), wake (landed), hash (digest),
          arriving (arrivingBytes), from (s.start + s.held.load())
    {
    }

    bool begin (int status, juce::int64 contentLength, const juce::String& contentRange) override
    {
        const auto end = span.end.load();
        // Exactly the bytes asked, of a file of the announced size: anything else would land
        // over another range's bytes or leave a gap.
        const auto asked = "bytes " + juce::String (from) + "-" + juce::String (end - 1) + "/" + juce::String (size);

        if (status < 200 || status > 299)
            return fail (DownloadFault::badStatus);

        if (status != 206 && wholeAllowed)
        {
            if (contentLength > size)
                return fail (DownloadFault::tooLarge);

            span.whole = true;
            span.end = size;
        }
        else if (status != 206 || contentRange != asked)
        {
            return fail (DownloadFault::rangeRefused);
        }

        if (! out.openForRanges (part, false))
            return fail (DownloadFault::writeFailed);

        span.begun = true;
        wake.notify_all();
        return true;
    }

    bool receive (const void* data, size_t bytes) override
    {
        const auto at = from + written;

        if (at + (juce::int64) bytes > span.end.load())
            return fail (DownloadFault::tooLarge);

        if (! out.writeAt (at, data, bytes))
            return fail (DownloadFault::writeFailed);

        written += (juce::int64) bytes;
        span.held.store (at + (juce::int64) bytes - span.start, std::memory_order_release);

        if (arriving != nullptr)
            arriving->written (at, at + (juce::int64) bytes);

        if (hash.offer (at, data, bytes) == InOrderHash::Offer::busy)
            wake.notify_all();

        return true;
    }

    /** Closes the file; false when the close failed. */
    bool close() { return out.close(); }

    DownloadFault getFault() const noexcept { return fault; }

private:
    bool fail (DownloadFault f)
    {
        fault = f;
        return false;
    }

    const juce::File part;
    const juce::int64 size;
    Span& span;
    const bool wholeAllowed;
    std::condition_variable& wake;
    InOrderHash& hash;
    ArrivingBytes* const arriving;
    const juce::int64 from;
    PartFile out;
    juce::int64 written = 0;
    DownloadFault fault = DownloadFault::none;
};

/** One try at a part as ranges: every range not yet held is asked at once, each on its own
    thread, while the digest follows in order (see InOrderHash). */
class RangedFetch
{
public:
    enum class End
    {
        done,
        cancelled,
        cut, // the connection of a range failed or broke: what is there stays
        rangeRefused, // an answer other than the exact range asked
        badStatus,
        tooLarge,
        writeFailed,
        incomplete
    };

    RangedFetch (const juce::String& address, const juce::File& partFile, juce::int64 fileSize,
                 const std::vector<ByteSpan>& layout, const std::vector<juce::int64>& held,
                 const std::atomic<bool>* userCancel, int stallSeconds, ArrivingBytes* arrivingBytes)
        : url (address), part (partFile), size (fileSize), cancel (userCancel), stall (stallSeconds), arriving (arrivingBytes)
    {
        for (size_t i = 0; i < layout.size(); ++i)
        {
            auto span = std::make_unique<Span>();
            span->start = layout[i].start;
            span->end = layout[i].end;
            span->held = held[i];
            spans.push_back (std::move (span));
        }

        // The first range, then the last (where an archive keeps its directory), then the rest.
        order.push_back (0);

        if (spans.size() > 1)
            order.push_back (spans.size() - 1);

        for (size_t i = 1; i + 1 < spans.size(); ++i)
            order.push_back (i);
    }

    ~RangedFetch()
    {
        stopAll = true;
        stopHash = true;

        for (auto& t : threads)
            if (t.joinable())
                t.join();

        if (hasher.joinable())
            hasher.join();
    }

    /** Runs the try to its end. `fresh`: the part was emptied and its first range may be
        answered whole by a server that sends no ranges. */
    End run (bool fresh, const PartProgress& report)
    {
        // The bytes land in place: the file is made (or emptied) before any range starts.
        {
            PartFile made;

            if (! made.openForRanges (part, fresh) || ! made.close())
                return End::writeFailed;
        }

        if (spans.size() > 1 && ! writeRangeNote (part, size, spans))
            return End::writeFailed;

        for (auto& span : spans)
        {
            if (span->held.load() >= span->end.load() - span->start)
                span->finished = true;

            if (arriving != nullptr && ! fresh)
                arriving->held (span->start, span->start + span->held.load());
        }

        hasher = std::thread ([this] { hashInOrder(); });
        report (heldBytes(), size);

        if (fresh)
        {
            // The other ranges only once the server has answered the first with its range.
            next = 1;
            startWorker (true);

            while (! spans[0]->begun.load() && ! spans[0]->finished.load())
                waitAndWatch (report);

            if (spans[0]->whole)
            {
                // One answer brings it all: the other ranges hold nothing and are asked for nothing.
                rangeNote (false);

                for (size_t i = 1; i < spans.size(); ++i)
                {
                    spans[i]->end = spans[i]->start;
                    spans[i]->finished = true;
                }
            }
        }

        for (int started = fresh ? 1 : 0; started < rangedConnections && started < (int) spans.size(); ++started)
            if (! spans[0]->whole.load() && ! stopAll.load())
                startWorker (false);

        while (working.load() > 0)
            waitAndWatch (report);

        for (auto& t : threads)
            t.join();

        threads.clear();
        const auto end = outcome();

        if (end == End::done)
        {
            // The digest is known as the last byte lands, or a moment after.
            if (hasher.joinable())
                hasher.join();

            if (cancel != nullptr && cancel->load())
                return End::cancelled;

            if (hash.hasFailed() || hash.reach() != size)
                return End::writeFailed;

            return End::done;
        }

        stopHash = true;
        landed.notify_all();

        if (hasher.joinable())
            hasher.join();

        // What a cut or a kept cancel leaves is described for the next try.
        if (! spans[0]->whole && spans.size() > 1 && (end == End::cut || end == End::cancelled))
            rangeNote (true);

        return end;
    }

    juce::String digestHex() { return hash.finishHex(); }
    bool anyWhole() const noexcept { return spans[0]->whole; }
    bool noteWritten() const noexcept { return noteOk; }

    juce::int64 heldBytes() const
    {
        juce::int64 total = 0;

        for (const auto& span : spans)
            total += span->held.load();

        return total;
    }

private:
    /** A connection's thread: it takes the next range not yet held, in order, until none is
        left or a fault stops them all. The first of a fresh part asks the first range alone. */
    void startWorker (bool first)
    {
        ++working;

        try
        {
            threads.emplace_back ([this, first] {
                for (bool probe = first; ! stopAll.load() && ! spans[0]->whole.load(); probe = false)
                {
                    const auto turn = probe ? (size_t) 0 : next++;

                    if (turn >= order.size())
                        break;

                    const auto index = order[turn];

                    if (! spans[index]->finished.load() && ! fetch (index, probe))
                        break;
                }

                --working;
                landed.notify_all();
            });
        }
        catch (const std::system_error&)
        {
            // No thread to spare: the ranges go on with the connections there are; with none,
            // the try ends as a broken connection would, and the next one tries again.
            --working;

            if (threads.empty())
            {
                spans[0]->outcome = HttpOutcome::failed;
                spans[0]->finished = true;
                stopAll = true;
            }
        }
    }

    /** Fetches one range; false when it ended in a fault, which stops the others. */
    bool fetch (size_t index, bool mayBeWhole)
    {
        auto& span = *spans[index];
        SpanWriter writer (part, size, span, mayBeWhole, landed, hash, arriving);
        HttpRequest request;
        request.url = url;
        request.rangeStart = span.start + span.held.load();
        request.rangeEnd = span.end.load() - 1;
        request.cancel = &stopAll;
        request.stallTimeoutSeconds = stall;
        const auto result = performHttp (request, writer);
        const bool closed = writer.close();

        span.outcome = result.outcome;
        span.fault = ! closed ? DownloadFault::writeFailed : writer.getFault();
        const bool ok = span.fault == DownloadFault::none && result.outcome == HttpOutcome::complete;

        // A fault in one range is the whole download's: the others stop with it.
        if (! ok)
            stopAll = true;

        span.finished = true;
        landed.notify_all();
        return ok;
    }

    /** Waits a little for news from the ranges; passes a cancel on, reports progress and
        keeps the note up to date. */
    void waitAndWatch (const PartProgress& report)
    {
        {
            std::unique_lock<std::mutex> hold (lock);
            landed.wait_for (hold, std::chrono::milliseconds (20));
        }

        if (cancel != nullptr && cancel->load())
            stopAll = true;

        const auto now = juce::Time::getMillisecondCounter();

        if (now - lastReport >= 100)
        {
            lastReport = now;
            report (heldBytes(), size);
        }

        // What a killed process leaves is then known to within a second.
        if (now - lastNote >= 1000 && ! spans[0]->whole && spans.size() > 1)
            rangeNote (true);
    }

    void rangeNote (bool keep)
    {
        lastNote = juce::Time::getMillisecondCounter();

        if (! keep)
        {
            rangeNoteOf (part).deleteFile();
            return;
        }

        noteOk = writeRangeNote (part, size, spans) && noteOk;
    }

    End outcome() const
    {
        // The gravest fault of any range is the download's.
        const std::pair<DownloadFault, End> gravest[] = {
            { DownloadFault::writeFailed,  End::writeFailed  },
            { DownloadFault::tooLarge,     End::tooLarge     },
            { DownloadFault::badStatus,    End::badStatus    },
            { DownloadFault::rangeRefused, End::rangeRefused }
        };

        for (const auto& [fault, end] : gravest)
            for (const auto& span : spans)
                if (span->fault == fault)
                    return end;

        for (const auto& span : spans)
            if (span->outcome == HttpOutcome::redirectRefused)
                return End::badStatus;

        if (cancel != nullptr && cancel->load())
            return End::cancelled;

        for (const auto& span : spans)
            if (span->outcome == HttpOutcome::failed)
                return End::cut;

        for (const auto& span : spans)
            if (span->held.load() != span->end.load() - span->start)
                return span->outcome == HttpOutcome::complete ? End::incomplete : End::cut;

        return End::done;
    }

    /** Where the bytes on disk in order from `at` reach. */
    juce::int64 availableFrom (juce::int64 at) const
    {
        for (const auto& span : spans)
        {
            const auto reach = span->start + span->held.load (std::memory_order_acquire);

            if (at >= span->start && at < reach)
                return reach;
        }

        return at;
    }

    /** Hashes from the file the bytes that landed ahead of the digest; the connection at the
        digest's edge hashes its own. Woken when a range ends, else every 20 ms. */
    void hashInOrder()
    {
        juce::FileInputStream in (part);

        if (! in.openedOk())
        {
            hash.fail();
            return;
        }

        std::vector<char> buffer (1 << 20);

        for (auto from = hash.reach(); from < size && ! stopHash.load() && ! (cancel != nullptr && cancel->load()); from = hash.reach())
        {
            const auto reach = availableFrom (from);

            if (reach <= from)
            {
                std::unique_lock<std::mutex> hold (lock);
                landed.wait_for (hold, std::chrono::milliseconds (20));
                continue;
            }

            const auto n = (int) juce::jmin<juce::int64> (reach - from, (juce::int64) buffer.size());

            if (! in.setPosition (from) || in.read (buffer.data(), n) != n)
            {
                hash.fail();
                return;
            }

            hash.catchUp (from, buffer.data(), (size_t) n);
        }
    }

    const juce::String url;
    const juce::File part;
    const juce::int64 size;
    const std::atomic<bool>* cancel;
    const int stall;
    std::vector<std::unique_ptr<Span>> spans;
    std::vector<std::thread> threads;
    std::atomic<int> working { 0 }; // connection threads not yet at their end
    std::vector<size_t> order; // the ranges as the connections take them
    std::atomic<size_t> next { 0 }; // the next turn in that order
    ArrivingBytes* const arriving;
    std::thread hasher;
    std::atomic<bool> stopAll { false }, stopHash { false };
    std::mutex lock;
    std::condition_variable landed;
    InOrderHash hash;
    bool noteOk = true;
    juce::uint32 lastReport = 0, lastNote = 0;
};

/** The download as one answer: a part left as a prefix is continued with a Range request. */
PartDownload downloadWhole (const juce::URL& url, const juce::File& part, juce::int64 expectedSize,
                            const PartProgress& report, const std::atomic<bool>* cancelFlag,
                            const std::atomic<bool>* keepOnCancel, int stallTimeoutSeconds, ArrivingBytes* arriving)
{
    const auto cancelled = [cancelFlag] { return cancelFlag != nullptr && cancelFlag->load(); };
    bool partSound = true; // what is on disk is a prefix of the archive, every byte written

    // A link in the part's place is never followed, neither read nor written through.
    if (part.isSymbolicLink() && ! removeLink (part))
        return { Outcome::failed (TRANS ("Impossible d'écrire le fichier téléchargé. Vérifie l'espace disque.")), {}, false };

    // A part of the same version left by a broken connection is continued where it stopped.
    bool resumed = false;
    juce::int64 resumeFrom = part.existsAsFile() && expectedSize > 0 && part.getSize() < expectedSize
                                 ? part.getSize()
                                 : 0;

    for (;;)
    {
        Sha256 hash;

        if (resumeFrom > 0 && ! hashExisting (part, resumeFrom, hash, cancelFlag))
        {
            if (cancelled())
                break;

            resumeFrom = 0;
            continue;
        }

        if (resumeFrom == 0 && part.exists())
            emptyPart (part);
        else if (arriving != nullptr)
            arriving->held (0, resumeFrom);

        HttpRequest request;
        request.url = url.toString (true);
        request.rangeStart = resumeFrom;
        request.cancel = cancelFlag;
        request.stallTimeoutSeconds = stallTimeoutSeconds;

        resumed = resumeFrom > 0;
        PartWriter writer (part, resumeFrom, hash, expectedSize, report, arriving);
        const auto result = performHttp (request, writer);
        const bool written = writer.close();

        if (result.outcome == HttpOutcome::cancelled || cancelled())
        {
            partSound = written && writer.getFault() == DownloadFault::none;
            break;
        }

        if (writer.getFault() == DownloadFault::rangeRefused)
        {
            resumeFrom = 0;
            continue;
        }

        if (writer.getFault() == DownloadFault::tooLarge)
        {
            part.deleteFile();
            return { Outcome::failed (TRANS ("Le fichier est corrompu (somme de contrôle différente). Rien n'a été installé.")), {}, false };
        }

        if (writer.getFault() == DownloadFault::noRoom)
        {
            part.deleteFile();
            return { Outcome::failed (TRANS ("Pas assez de place sur le disque pour télécharger ce produit. Rien n'a été installé.")), {}, false };
        }

        if (writer.getFault() == DownloadFault::writeFailed || ! written)
        {
            part.deleteFile();
            return { Outcome::failed (TRANS ("Impossible d'écrire le fichier téléchargé. Vérifie l'espace disque.")), {}, false };
        }

        if (result.outcome != HttpOutcome::complete || writer.getFault() == DownloadFault::badStatus)
        {
            // What arrived before a broken connection stays for the next try to continue.
            if (writer.getFault() == DownloadFault::badStatus || writer.bytesOnDisk() == 0)
                part.deleteFile();

            const bool cut = result.outcome == HttpOutcome::failed && writer.getFault() == DownloadFault::none;
            return { Outcome::failed (TRANS ("Le téléchargement a échoué. Vérifie ta connexion et réessaie.")), {}, false, cut };
        }

        if (expectedSize > 0 && writer.bytesOnDisk() != expectedSize)
        {
            part.deleteFile();
            return { Outcome::failed (TRANS ("Le fichier téléchargé est incomplet.")), {}, false };
        }

        return { Outcome::done(), hash.finishHex(), resumed };
    }

    if (keepOnCancel == nullptr || ! keepOnCancel->load() || ! partSound)
        part.deleteFile();

    return { Outcome::failed (TRANS ("Annulé.")), {}, false };
}
} // namespace

std::vector<ByteSpan> planRanges (juce::int64 size)
{
    if (size <= rangedDownloadAbove)
        return {
            { 0, juce::jmax<juce::int64> (0, size) }
        };

    // Large enough that a new request per piece costs little, small enough that the bytes in
    // order are never far behind the connections; the note stays a few kilobytes.
    constexpr juce::int64 smallest = (juce::int64) 8 << 20, largest = (juce::int64) 64 << 20, most = maxRanges;
    const auto piece = juce::jmax (juce::jlimit (smallest, largest, size / 32), (size + most - 1) / most);
    // Of equal size, none a sliver: the last holds the archive's end records whole.
    const auto count = juce::jmax ((juce::int64) 1, size / piece);
    std::vector<ByteSpan> spans;

    for (juce::int64 i = 0; i < count; ++i)
        spans.push_back ({ size / count * i + juce::jmin (i, size % count), size / count * (i + 1) + juce::jmin (i + 1, size % count) });

    return spans;
}

juce::File rangeNoteOf (const juce::File& part)
{
    return part.getSiblingFile (part.getFileName() + ".ranges");
}

juce::int64 bytesHeldIn (const juce::File& part)
{
    std::vector<ByteSpan> layout;
    std::vector<juce::int64> held;
    const auto note = rangeNoteOf (part);
    const auto size = note.existsAsFile() && note.getSize() <= maxNoteBytes
                          ? juce::StringArray::fromLines (note.loadFileAsString())[1].fromFirstOccurrenceOf ("size ", false, false).getLargeIntValue()
                          : (juce::int64) 0;

    if (size > 0 && readRangeNote (part, size, layout, held))
    {
        juce::int64 total = 0;

        for (const auto h : held)
            total += h;

        return total;
    }

    return part.getSize();
}

void emptyPart (const juce::File& part)
{
    rangeNoteOf (part).deleteFile();
    PartFile file;

    if (! file.openForRanges (part, true) || ! file.close())
        part.deleteFile();
}

void deletePart (const juce::File& part)
{
    part.deleteFile();
    rangeNoteOf (part).deleteFile();
}

PartDownload downloadPart (const juce::URL& url, const juce::File& part, juce::int64 expectedSize,
                           const PartProgress& report, const std::atomic<bool>* cancelFlag,
                           const std::atomic<bool>* keepOnCancel, int stallTimeoutSeconds, ArrivingBytes* arriving)
{
    if (expectedSize <= rangedDownloadAbove)
        return downloadWhole (url, part, expectedSize, report, cancelFlag, keepOnCancel, stallTimeoutSeconds, arriving);

    // A link in the part's place is never followed, neither read nor written through.
    if (part.isSymbolicLink() && ! removeLink (part))
        return { Outcome::failed (writeFailedText()), {}, false };

    const auto note = rangeNoteOf (part);
    const bool noted = note.existsAsFile() || note.isSymbolicLink();
    std::vector<ByteSpan> layout;
    std::vector<juce::int64> held;

    if (noted && ! readRangeNote (part, expectedSize, layout, held))
    {
        deletePart (part);
        layout.clear();
        held.clear();
    }

    // A part without a note was written in order: one answer continues it.
    if (! noted && part.existsAsFile() && part.getSize() > 0 && part.getSize() < expectedSize)
        return downloadWhole (url, part, expectedSize, report, cancelFlag, keepOnCancel, stallTimeoutSeconds, arriving);

    const bool fresh = layout.empty();

    if (fresh)
    {
        layout = planRanges (expectedSize);
        held.assign (layout.size(), 0);
    }

    bool resumed = false;

    for (const auto h : held)
        resumed = resumed || h > 0;

    RangedFetch fetch (url.toString (true), part, expectedSize, layout, held, cancelFlag, stallTimeoutSeconds, arriving);

    switch (fetch.run (fresh, report))
    {
        case RangedFetch::End::done:
        {
            note.deleteFile();
            auto digest = fetch.digestHex();

            if (digest.isEmpty())
                break;

            return { Outcome::done(), std::move (digest), resumed };
        }

        case RangedFetch::End::cancelled:
            if (keepOnCancel == nullptr || ! keepOnCancel->load() || ! fetch.noteWritten())
                deletePart (part);

            return { Outcome::failed (TRANS ("Annulé.")), {}, false };

        case RangedFetch::End::cut:
            // What arrived stays, its note beside it, for the next try to continue every range.
            if (fetch.heldBytes() == 0)
                deletePart (part);

            return { Outcome::failed (failedText()), {}, false, true };

        case RangedFetch::End::rangeRefused:
            // A server that does not answer ranges as asked gets one plain request, from zero.
            emptyPart (part);
            return downloadWhole (url, part, expectedSize, report, cancelFlag, keepOnCancel, stallTimeoutSeconds, arriving);

        case RangedFetch::End::badStatus:
            deletePart (part);
            return { Outcome::failed (failedText()), {}, false };

        case RangedFetch::End::tooLarge:
            deletePart (part);
            return { Outcome::failed (corruptText()), {}, false };

        case RangedFetch::End::incomplete:
            deletePart (part);
            return { Outcome::failed (incompleteText()), {}, false };

        case RangedFetch::End::writeFailed:
            break;
    }

    deletePart (part);
    return { Outcome::failed (writeFailedText()), {}, false };
}

} // namespace pellory
