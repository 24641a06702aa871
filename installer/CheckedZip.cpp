#include "installer/CheckedZip.h"
#include "installer/SafePaths.h"
#include "installer/ZipInspection.h"
#include "model/OutsideText.h"
#include <zip.h>
#include <zlib.h>
#include "installer/Sha256.h"
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_set>

#if ! JUCE_WINDOWS
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace pellory
{
struct CheckedZip::Archive
{
    ~Archive()
    {
        if (handle != nullptr)
            zip_discard (handle);
    }

    zip_t* handle = nullptr;
};

namespace
{
// More entries than any product ships; bounds what a hostile directory makes the hub hold.
constexpr zip_int64_t maxEntries = 2000000;

// Sums and sizes stay far from overflow when callers add block allowances to them.
constexpr juce::uint64 maxDeclaredBytes = (juce::uint64) 1 << 60;

/** An entry name that stays inside the folder it is unpacked to, with "/" between names. */
bool isSafeEntryName (const std::string& name)
{
    if (name.empty() || name.front() == '/' || name.find_first_of ("\\:") != std::string::npos)
        return false;

    const auto end = name.back() == '/' ? name.size() - 1 : name.size();
    size_t from = 0;

    while (from <= end)
    {
        const auto slash = std::min (name.find ('/', from), end);
        const auto part = name.substr (from, slash - from);

        if (part.empty() || part == "." || part == "..")
            return false;

        from = slash + 1;
    }

    return true;
}

/** A file still being downloaded, as libzip reads it: each read waits for its bytes. */
struct ArrivingSource
{
    ArrivingSource (const juce::File& f, const ArrivingBytes& a, const std::atomic<bool>* c) : file (f), arriving (a), cancel (c)
    {
        zip_error_init (&error);
    }

    ~ArrivingSource() { zip_error_fini (&error); }

    zip_int64_t fail (int code)
    {
        zip_error_set (&error, code, code == ZIP_ER_READ ? EIO : 0);
        return -1;
    }

    zip_int64_t read (void* data, zip_uint64_t length)
    {
        const auto left = juce::jmax<juce::int64> (0, arriving.getSize() - position);
        const auto n = (juce::int64) std::min<zip_uint64_t> ({ length, (zip_uint64_t) left, (zip_uint64_t) 1 << 30 });

        if (n == 0)
            return 0;

        if (! open || ! arriving.waitFor (position, position + n, cancel))
            return fail (ZIP_ER_READ);

        // Opened once bytes are there: the download makes the file. Should it make it anew,
        // it writes bytes a second time, and the wait above fails from then on.
        if (in == nullptr)
            in = std::make_unique<juce::FileInputStream> (file);

        if (! in->openedOk() || ! in->setPosition (position) || in->read (data, (int) n) != (int) n)
            return fail (ZIP_ER_READ);

        position += n;
        return n;
    }

    static zip_int64_t call (void* state, void* data, zip_uint64_t length, zip_source_cmd_t command)
    {
        auto* self = static_cast<ArrivingSource*> (state);

        // Only the reading commands: every other (libzip has more in later versions) is refused.
        switch (static_cast<int> (command))
        {
            case ZIP_SOURCE_OPEN:
                self->open = true;
                self->position = 0;
                return 0;

            case ZIP_SOURCE_READ:
                return self->read (data, length);

            case ZIP_SOURCE_CLOSE:
                self->open = false;
                self->in.reset();
                return 0;

            case ZIP_SOURCE_STAT:
            {
                auto* st = ZIP_SOURCE_GET_ARGS (zip_stat_t, data, length, &self->error);

                if (st == nullptr)
                    return -1;

                zip_stat_init (st);
                st->size = (zip_uint64_t) self->arriving.getSize();
                st->valid |= ZIP_STAT_SIZE;
                return sizeof (zip_stat_t);
            }

            case ZIP_SOURCE_SEEK:
            {
                const auto at = zip_source_seek_compute_offset ((zip_uint64_t) self->position, (zip_uint64_t) self->arriving.getSize(),
                                                                data, length, &self->error);

                if (at < 0)
                    return -1;

                self->position = at;
                return 0;
            }

            case ZIP_SOURCE_TELL:
                return self->position;

            case ZIP_SOURCE_ERROR:
                return zip_error_to_data (&self->error, data, length);

            case ZIP_SOURCE_FREE:
                delete self;
                return 0;

            case ZIP_SOURCE_SUPPORTS:
                return zip_source_make_command_bitmap (ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                       ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                                       ZIP_SOURCE_SUPPORTS, -1);

            default:
                return self->fail (ZIP_ER_OPNOTSUPP);
        }
    }

    const juce::File file;
    const ArrivingBytes& arriving;
    const std::atomic<bool>* const cancel;
    std::unique_ptr<juce::FileInputStream> in;
    juce::int64 position = 0;
    bool open = false;
    zip_error_t error;
};

zip_t* openArchive (const juce::File& archive, const ArrivingBytes* arriving, const std::atomic<bool>* cancel)
{
    zip_error_t error;
    zip_error_init (&error);
    zip_source_t* source = nullptr;

    if (arriving != nullptr)
    {
        auto* state = new ArrivingSource (archive, *arriving, cancel);
        source = zip_source_function_create (&ArrivingSource::call, state, &error);

        if (source == nullptr)
            delete state;
    }
    else
    {
#if JUCE_WINDOWS
        source = zip_source_win32w_create (archive.getFullPathName().toWideCharPointer(), 0, -1, &error);
#else
        source = zip_source_file_create (archive.getFullPathName().toRawUTF8(), 0, -1, &error);
#endif
    }

    zip_t* handle = nullptr;

    if (source != nullptr)
    {
        // Without ZIP_CHECKCONS: it doubles the time to open a large archive, and what it
        // compares (local headers against the directory) is checked here as each entry is read.
        handle = zip_open_from_source (source, ZIP_RDONLY, &error);

        if (handle == nullptr)
            zip_source_free (source);
    }

    zip_error_fini (&error);
    return handle;
}

#if JUCE_WINDOWS
// JUCE opens plain paths, without the long-path prefix: the whole path is held to MAX_PATH.
constexpr int windowsPathLimit = 260;
#endif

/** True when the folder exists after the call; tooLong tells a name the file system refused. */
bool makeFolder (const juce::File& folder, bool& tooLong)
{
    if (folder.isDirectory())
        return true;

    errno = 0;
    const auto made = folder.createDirectory().wasOk();
#if JUCE_WINDOWS
    tooLong = ! made && (folder.getFileName().length() > 255 || folder.getFullPathName().length() >= windowsPathLimit);
#else
    tooLong = ! made && errno == ENAMETOOLONG;
#endif
    return made;
}

bool isRaised (const std::atomic<bool>* cancel)
{
    return cancel != nullptr && cancel->load (std::memory_order_relaxed);
}
} // namespace

CheckedZip::CheckedZip (const juce::File& archive)
    : archiveFile (archive), zip (std::make_unique<Archive>())
{
    read();
}

CheckedZip::CheckedZip (const juce::File& archive, const ArrivingBytes& arrivingBytes, const std::atomic<bool>* cancel)
    : archiveFile (archive), arriving (&arrivingBytes), arrivingCancel (cancel), zip (std::make_unique<Archive>())
{
    read();
}

void CheckedZip::read()
{
    zip->handle = openArchive (archiveFile, arriving, arrivingCancel);

    if (zip->handle == nullptr)
        return;

    const auto count = zip_get_num_entries (zip->handle, 0);

    if (count <= 0 || count > maxEntries)
        return;

    names.reserve ((size_t) count);
    sizes.reserve ((size_t) count);
    std::unordered_set<std::string> files, folders, seen;

    for (zip_int64_t i = 0; i < count; ++i)
    {
        zip_stat_t st;
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        constexpr auto needed = ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;

        if (zip_stat_index (zip->handle, (zip_uint64_t) i, ZIP_FL_ENC_RAW, &st) != 0 || (st.valid & needed) != needed
            || zip_file_get_external_attributes (zip->handle, (zip_uint64_t) i, 0, &system, &attributes) != 0)
            return;

        std::string name (st.name);

        // Stored or deflated only: the methods every build reads alike; nothing encrypted.
        if ((st.comp_method != ZIP_CM_STORE && st.comp_method != ZIP_CM_DEFLATE)
            || st.encryption_method != ZIP_EM_NONE || st.size > maxDeclaredBytes
            || ! isPlainFileOrFolder (attributes)
            || ! isValidUtf8 (name.data(), name.size()) || ! isSafeEntryName (name)
            || ! seen.insert (name).second)
            return;

        const bool isFolder = name.back() == '/';
        const auto bare = isFolder ? name.substr (0, name.size() - 1) : name;

        if (isFolder && st.size != 0)
            return;

        // Every folder above an entry exists as a folder: a file may not stand where one goes.
        for (auto slash = bare.find ('/'); slash != std::string::npos; slash = bare.find ('/', slash + 1))
            folders.insert (bare.substr (0, slash));

        (isFolder ? folders : files).insert (bare);
        names.push_back (std::move (name));
        sizes.push_back (st.size);
    }

    for (const auto& f : files)
        if (folders.count (f) != 0)
            return;

    byName.resize (names.size());

    for (size_t i = 0; i < byName.size(); ++i)
        byName[i] = i;

    std::sort (byName.begin(), byName.end(), [this] (size_t a, size_t b) { return names[a] < names[b]; });
    usable = true;
}

CheckedZip::~CheckedZip() = default;

CheckedZip::Item CheckedZip::find (const juce::String& path) const
{
    Item item;

    if (! usable || path.isEmpty() || path.endsWithChar ('/'))
        return item;

    const std::string wanted (path.toRawUTF8());
    const auto folderPrefix = wanted + "/";
    const auto byNameLess = [this] (size_t index, const std::string& key) { return names[index] < key; };
    juce::uint64 declared = 0;

    // Sorted by name, the file of that name and everything below the folder of that name
    // are two runs: a look-up costs its own entries, never the whole archive's.
    if (auto exact = std::lower_bound (byName.begin(), byName.end(), wanted, byNameLess);
        exact != byName.end() && names[*exact] == wanted)
        item.entries.push_back (*exact);

    for (auto it = std::lower_bound (byName.begin(), byName.end(), folderPrefix, byNameLess);
         it != byName.end() && names[*it].compare (0, folderPrefix.size(), folderPrefix) == 0; ++it)
    {
        item.isFolder = true;
        item.entries.push_back (*it);
    }

    // A folder entry alone holds nothing to install: the item is not there.
    if (item.entries.empty() || (item.entries.size() == 1 && names[item.entries.front()] == folderPrefix))
        return {};

    item.found = true;

    // In archive order, so that the archive is read from start to end.
    std::sort (item.entries.begin(), item.entries.end());

    for (const auto index : item.entries)
        declared = std::min (maxDeclaredBytes, declared + sizes[index]);

    item.declaredBytes = (juce::int64) declared;
    return item;
}

namespace
{
#if ! JUCE_WINDOWS
/** Flushes what is being unpacked on a thread of its own while it is written, so that the flush
    before placing, which still counts, finds almost nothing left: on this machine's disk a flush
    waits for everything written since the last one (512 MiB left to the end: 0.3 s, with the
    unpacking done and nothing else to do). Each flush runs when asked, or every `period` when
    one is given. A failure is kept, since a later flush of the same file would not see it. */
class FlushThread
{
public:
    /** `flush` returns false when the flush failed. */
    FlushThread (std::function<bool()> flushOnce, std::optional<std::chrono::milliseconds> period = {})
        : flush (std::move (flushOnce)), every (period), worker ([this] { run(); })
    {
    }

    ~FlushThread() { finish(); }

    void ask()
    {
        {
            const std::lock_guard<std::mutex> hold (lock);
            asked = true;
        }

        wake.notify_all();
    }

    /** Waits for a flush under way and stops; false when any flush failed. */
    bool finish()
    {
        {
            const std::lock_guard<std::mutex> hold (lock);
            quit = true;
        }

        wake.notify_all();

        if (worker.joinable())
            worker.join();

        return ! failed;
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> hold (lock);

        for (;;)
        {
            const auto due = [this] { return asked || quit; };

            if (every.has_value())
                wake.wait_for (hold, *every, due);
            else
                wake.wait (hold, due);

            if (quit)
                return;

            asked = false;
            hold.unlock();

            if (! flush())
                failed = true;

            hold.lock();
        }
    }

    const std::function<bool()> flush;
    const std::optional<std::chrono::milliseconds> every;
    std::mutex lock;
    std::condition_variable wake;
    bool asked = false, quit = false;
    std::atomic<bool> failed { false };
    std::thread worker; // last: starts once the rest is made
};

// Files this large are flushed in steps of the same size as they are written.
constexpr off_t flushBehindEvery = 32 << 20;

/** A flush of the file at `path`; a file not there is nothing to flush. */
bool flushFileAt (const juce::File& file)
{
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);

    if (fd < 0)
        return true;

    const bool flushed = ::fdatasync (fd) == 0;
    ::close (fd);
    return flushed;
}
#endif

/** One unpacked file, every write checked. On Windows each file is flushed every 32 MiB and as
    it is closed; on POSIX its write-back starts every few megabytes and at its close, and the
    installer makes all of them durable together after the last one (flushTree), which costs one
    journal commit instead of one per file and finds most of a large file on the disk already; a
    very large file is flushed in steps as it grows. */
class EntryWriter
{
public:
    EntryWriter (const juce::File& file, juce::uint64 declaredBytes)
#if JUCE_WINDOWS
        : out (file, 0)
#endif
    {
#if JUCE_WINDOWS
        juce::ignoreUnused (declaredBytes);
        ok = out.openedOk() && out.setPosition (0) && out.truncate().wasOk();
#else
        fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ok = fd >= 0;
        tooLong = ! ok && errno == ENAMETOOLONG;

        try
        {
            if (ok && declaredBytes >= (juce::uint64) flushBehindEvery * 2)
                flusher = std::make_unique<FlushThread> ([this] { return ::fdatasync (fd) == 0; });
        }
        catch (const std::system_error&)
        {} // no thread to spare: flushed at the end only
#endif
#if JUCE_WINDOWS
        tooLong = ! ok && (file.getFileName().length() > 255 || file.getFullPathName().length() >= windowsPathLimit);
#endif
    }

    ~EntryWriter()
    {
#if ! JUCE_WINDOWS
        flusher.reset(); // before its file is closed

        if (fd >= 0)
            ::close (fd);
#endif
    }

    bool isOpen() const noexcept { return ok; }
    bool nameWasTooLong() const noexcept { return tooLong; }

    bool write (const juce::uint8* data, size_t size)
    {
#if JUCE_WINDOWS
        if (! out.write (data, size))
            return false;

        // Flushed in steps rather than all at its close: one flush of a large file cannot be
        // stopped, and a cancel is seen between them.
        if ((written += size) - flushedAt >= flushEvery)
        {
            out.flush();
            flushedAt = written;
        }

        return out.getStatus().wasOk();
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
            total += written;
        }

#ifdef SYNC_FILE_RANGE_WRITE
        // A hint, not a flush: the disk works while the rest is unpacked, and the flush that
        // counts (flushTree) waits for what is left.
        if (total - sentToDisk >= writeBackEvery)
        {
            ::sync_file_range (fd, sentToDisk, total - sentToDisk, SYNC_FILE_RANGE_WRITE);
            sentToDisk = total;
        }
#endif
        if (flusher != nullptr && total - flushAskedAt >= flushBehindEvery)
        {
            flusher->ask();
            flushAskedAt = total;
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
        ::sync_file_range (fd, sentToDisk, 0, SYNC_FILE_RANGE_WRITE);
#endif
        const bool flushed = flusher == nullptr || flusher->finish();
        flusher.reset();
        const bool closed = ::close (fd) == 0;
        fd = -1;
        return closed && flushed;
#endif
    }

private:
#if JUCE_WINDOWS
    static constexpr juce::uint64 flushEvery = 32 << 20;
    juce::FileOutputStream out;
    juce::uint64 written = 0, flushedAt = 0;
#else
    static constexpr off_t writeBackEvery = 8 << 20;
    int fd = -1;
    off_t total = 0, sentToDisk = 0, flushAskedAt = 0;
    std::unique_ptr<FlushThread> flusher;
#endif
    bool ok = false;
    bool tooLong = false;
};

/** Takes a large entry's SHA-256 on a thread of its own, a few buffers behind the thread that
    reads, checks and writes it: the digest then costs that thread no time. Either side sleeps
    only for half the ring, so the two wake each other about once a megabyte, not per buffer. */
class HashBehind
{
public:
    static constexpr size_t bufferSize = 1 << 18;

    explicit HashBehind (Sha256& digest) : hash (digest)
    {
        for (auto& b : buffers)
            b.malloc (bufferSize);

        worker = std::thread ([this] { run(); });
    }

    ~HashBehind()
    {
        {
            const std::lock_guard<std::mutex> hold (lock);
            quit = true;
        }

        wake.notify_all();
        worker.join();
    }

    /** The buffer to fill next; waits while the ring is full. */
    juce::uint8* next()
    {
        std::unique_lock<std::mutex> hold (lock);

        if (pending == ring)
        {
            fillerWaits = true;
            wake.wait (hold, [this] { return pending <= ring - batch; });
            fillerWaits = false;
        }

        return buffers[(head + pending) % ring].get();
    }

    /** Hands over the buffer next() gave, filled with `size` bytes. */
    void hand (size_t size)
    {
        bool due = false;

        {
            const std::lock_guard<std::mutex> hold (lock);
            sizes[(head + pending) % ring] = size;
            ++pending;
            due = hasherWaits && pending >= batch;
        }

        if (due)
            wake.notify_all();
    }

    /** Waits for every buffer handed over; false when the library failed on any. */
    bool finish()
    {
        std::unique_lock<std::mutex> hold (lock);
        finishing = true;
        wake.notify_all();
        fillerWaits = true;
        wake.wait (hold, [this] { return pending == 0; });
        fillerWaits = false;
        return ok;
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> hold (lock);

        for (;;)
        {
            const auto due = [this] { return pending >= batch || (finishing && pending > 0) || quit; };

            if (! due())
            {
                hasherWaits = true;
                wake.wait (hold, due);
                hasherWaits = false;
            }

            if (pending == 0)
                return; // quit with nothing left

            const auto* data = buffers[head].get();
            const auto size = sizes[head];
            hold.unlock();
            const bool hashed = hash.update (data, size);
            hold.lock();
            ok = ok && hashed;
            head = (head + 1) % ring;
            --pending;

            if (fillerWaits && pending <= ring - batch)
                wake.notify_all();
        }
    }

    static constexpr size_t ring = 8, batch = ring / 2;
    Sha256& hash;
    std::mutex lock;
    std::condition_variable wake;
    juce::HeapBlock<juce::uint8> buffers[ring];
    size_t sizes[ring] {};
    size_t head = 0, pending = 0; // the oldest buffer not yet hashed, and how many are
    bool fillerWaits = false, hasherWaits = false;
    bool ok = true, finishing = false, quit = false;
    std::thread worker; // started once the rest is made
};

// Below this an entry is hashed where it is read: handing it over would cost more than it saves.
constexpr juce::uint64 hashBehindFrom = 4 << 20;

// Folders of at least this many files are unpacked by two threads, each with its own handle.
constexpr size_t twoThreadsFrom = 64;
} // namespace

struct CheckedZip::FileJob
{
    size_t index = 0;
    juce::File target;
    juce::String relative;
    InstallManifest::File placed;
    Outcome outcome = Outcome::ok;
    bool stopped = false; // left by a thread that stopped because the other failed
};

CheckedZip::Outcome CheckedZip::unpackEntry (Archive& from, size_t index, const juce::File& file, const std::atomic<bool>* cancel,
                                             const std::atomic<bool>* stop, InstallManifest::File* placed) const
{
    EntryWriter out (file, sizes[index]);

    if (! out.isOpen())
        return out.nameWasTooLong() ? Outcome::nameTooLong : Outcome::writeFailed;

    zip_stat_t st;

    if (zip_stat_index (from.handle, index, ZIP_FL_ENC_RAW, &st) != 0)
        return Outcome::damaged;

    // A stored entry is read as it lies: libzip would take its CRC a second time on the way,
    // and the one taken here is the one that counts.
    const bool stored = (st.valid & ZIP_STAT_COMP_METHOD) != 0 && st.comp_method == ZIP_CM_STORE;
    std::unique_ptr<zip_file_t, decltype (&zip_fclose)> in (zip_fopen_index (from.handle, index, stored ? ZIP_FL_COMPRESSED : 0), &zip_fclose);

    if (in == nullptr)
        return Outcome::damaged;

    const auto declared = sizes[index];
    constexpr juce::uint64 bufferSize = HashBehind::bufferSize;
    juce::HeapBlock<juce::uint8> own; // when the digest is taken here, or not at all
    juce::uint64 done = 0;
    uLong crc = crc32 (0, nullptr, 0);
    std::optional<Sha256> digest;
    std::unique_ptr<HashBehind> behind;

    if (placed != nullptr)
    {
        digest.emplace();

        try
        {
            if (declared >= hashBehindFrom)
                behind = std::make_unique<HashBehind> (*digest);
        }
        catch (const std::system_error&)
        {} // no thread to spare: hashed here
    }

    if (behind == nullptr)
        own.malloc (bufferSize);

    for (;;)
    {
        if (isRaised (cancel))
            return Outcome::cancelled;

        if (isRaised (stop))
            return Outcome::ok; // the caller knows it stopped

        auto* buffer = behind != nullptr ? behind->next() : own.get();
        // One byte past the declared size is enough to see that an entry says less than it holds.
        const auto wanted = std::min (bufferSize, declared - done + 1);
        const auto got = zip_fread (in.get(), buffer, wanted);

        // libzip checks each entry's CRC and size as its end is read, and fails the read if
        // either disagrees with the directory; they are checked here too, whatever it does.
        if (got < 0)
            return Outcome::damaged;

        if (got == 0)
            break;

        done += (juce::uint64) got;

        if (done > declared)
            return Outcome::damaged;

        crc = crc32 (crc, buffer, (uInt) got);

        if (! out.write (buffer, (size_t) got))
            return Outcome::writeFailed;

        if (behind != nullptr)
            behind->hand ((size_t) got);
        else if (digest.has_value() && ! digest->update (buffer, (size_t) got))
            return Outcome::writeFailed;
    }

    if (behind != nullptr && ! behind->finish())
        return Outcome::writeFailed;

    behind.reset();

    if (! out.finish())
        return Outcome::writeFailed;

    if (done != declared || (juce::uint32) crc != st.crc)
        return Outcome::damaged;

    if (placed != nullptr)
    {
        placed->size = (juce::int64) done;
        placed->sha256 = digest->finishHex();

        if (placed->sha256.isEmpty())
            return Outcome::writeFailed;
    }

    return Outcome::ok;
}

CheckedZip::Outcome CheckedZip::unpackFiles (std::vector<FileJob>& jobs, const std::atomic<bool>* cancel,
                                             juce::String* failedRelative, std::vector<InstallManifest::File>* placed) const
{
    std::atomic<size_t> next { 0 }, finishedLast { jobs.size() };
    std::atomic<bool> stop { false };

    const auto work = [&] (Archive& from) {
        for (size_t i; (i = next++) < jobs.size();)
        {
            auto& job = jobs[i];
            job.outcome = unpackEntry (from, job.index, job.target, cancel, &stop, placed != nullptr ? &job.placed : nullptr);
            job.stopped = job.outcome == Outcome::ok && stop.load();

            if (job.outcome != Outcome::ok || job.stopped)
            {
                stop = true;
                return;
            }

            finishedLast = i;
        }
    };

#if ! JUCE_WINDOWS
    // While a folder of many files is written, the file finished last is flushed every tenth of
    // a second, which has the disk make durable all it was given (2,000 files, 200 MiB: the flush
    // before placing took 155 ms, 45 so); flushing each file as it closed held the writers up
    // at every journal commit instead (0.6 s of writing became 1.1 s).
    std::unique_ptr<FlushThread> ticker;

    try
    {
        if (jobs.size() >= twoThreadsFrom)
            ticker = std::make_unique<FlushThread> (
                [&] {
                const auto i = finishedLast.load();
                return i >= jobs.size() || flushFileAt (jobs[i].target);
            },
                std::chrono::milliseconds (100));
    }
    catch (const std::system_error&)
    {} // flushed at the end only
#endif

    // A second handle of the same archive: libzip reads one entry at a time per handle.
    Archive second;
    std::thread helper;

    if (jobs.size() >= twoThreadsFrom)
    {
        second.handle = openArchive (archiveFile, arriving, arrivingCancel);

        if (second.handle != nullptr && zip_get_num_entries (second.handle, 0) == (zip_int64_t) names.size())
        {
            try
            {
                helper = std::thread ([&] { work (second); });
            }
            catch (const std::system_error&)
            {} // one thread does it all
        }
    }

    work (*zip);

    if (helper.joinable())
        helper.join();

#if ! JUCE_WINDOWS
    const bool flushed = ticker == nullptr || ticker->finish();
#else
    const bool flushed = true;
#endif

    // The first failure in archive order is the one told, whichever thread met it.
    for (const auto& job : jobs)
    {
        if (job.stopped)
            continue;

        if (job.outcome != Outcome::ok)
        {
            if (failedRelative != nullptr)
                *failedRelative = job.relative;

            return job.outcome;
        }
    }

    if (isRaised (cancel))
        return Outcome::cancelled;

    if (! flushed)
        return Outcome::writeFailed;

    if (placed != nullptr)
        for (auto& job : jobs)
            placed->push_back (std::move (job.placed));

    return Outcome::ok;
}

CheckedZip::Outcome CheckedZip::unpack (const juce::String& path, const Item& item, const juce::File& destination,
                                        const std::atomic<bool>* cancel, juce::String* tooLongName,
                                        std::vector<InstallManifest::File>* placed) const
{
    const auto tooLong = [tooLongName] (const juce::String& name) {
        if (tooLongName != nullptr)
            *tooLongName = name;

        return Outcome::nameTooLong;
    };

    if (! usable || ! item.found || item.entries.empty())
        return Outcome::damaged;

    if (isRaised (cancel))
        return Outcome::cancelled;

    if (! item.isFolder)
    {
        InstallManifest::File file;
        const auto outcome = unpackEntry (*zip, item.entries.front(), destination, cancel, nullptr, placed != nullptr ? &file : nullptr);

        if (outcome == Outcome::ok && placed != nullptr)
            placed->push_back (std::move (file));

        return outcome == Outcome::nameTooLong ? tooLong (path) : outcome;
    }

    bool nameTooLong = false;

    if (! makeFolder (destination, nameTooLong))
        return nameTooLong ? tooLong (path) : Outcome::writeFailed;

    const auto prefixBytes = (size_t) path.getNumBytesAsUTF8() + 1;
    std::vector<FileJob> jobs;

    // Every folder is made first, so that the files can be written in any order.
    for (const auto index : item.entries)
    {
        if (isRaised (cancel))
            return Outcome::cancelled;

        const auto& name = names[index];

        if (name.size() <= prefixBytes)
            continue;

        const auto relative = juce::String::fromUTF8 (name.data() + prefixBytes, (int) (name.size() - prefixBytes));
        const auto isFolderEntry = relative.endsWithChar ('/');
        const auto target = destination.getChildFile (isFolderEntry ? relative.dropLastCharacters (1) : relative);

        if (! isStrictlyInside (target, destination))
            return Outcome::damaged;

        if (! makeFolder (isFolderEntry ? target : target.getParentDirectory(), nameTooLong))
            return nameTooLong ? tooLong (path + "/" + relative) : Outcome::writeFailed;

        if (! isFolderEntry)
        {
            FileJob job;
            job.index = index;
            job.target = target;
            job.relative = relative;
            job.placed.relative = relative;
            jobs.push_back (std::move (job));
        }
    }

    juce::String failed;
    const auto outcome = unpackFiles (jobs, cancel, &failed, placed);
    return outcome == Outcome::nameTooLong ? tooLong (path + "/" + failed) : outcome;
}

} // namespace pellory
