#include "installer/PartDownload.h"
#include "text/Translate.h"
#include "installer/Sha256.h"
#include "net/HttpTransport.h"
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
        handle = CreateFileW (file.getFullPathName().toWideCharPointer(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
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
                juce::int64 expectedBytes, PartProgress reportProgress)
        : part (partFile), offset (alreadyOnDisk), hash (digest),
          expectedSize (expectedBytes), report (std::move (reportProgress)), room (partFile.getParentDirectory())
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
} // namespace

PartDownload downloadPart (const juce::URL& url, const juce::File& part, juce::int64 expectedSize,
                           const PartProgress& report, const std::atomic<bool>* cancelFlag,
                           const std::atomic<bool>* keepOnCancel)
{
    const auto cancelled = [cancelFlag] { return cancelFlag != nullptr && cancelFlag->load(); };
    bool partSound = true; // what is on disk is a prefix of the archive, every byte written

    // A link in the part's place is never followed, neither read nor written through.
    if (part.isSymbolicLink() && ! removeLink (part))
        return { TRANS ("Impossible d'écrire le fichier téléchargé. Vérifie l'espace disque."), {}, false };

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

        if (resumeFrom == 0)
            part.deleteFile();

        HttpRequest request;
        request.url = url.toString (true);
        request.rangeStart = resumeFrom;
        request.cancel = cancelFlag;

        resumed = resumeFrom > 0;
        PartWriter writer (part, resumeFrom, hash, expectedSize, report);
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
            return { TRANS ("Le fichier est corrompu (somme de contrôle différente). Rien n'a été installé."), {}, false };
        }

        if (writer.getFault() == DownloadFault::noRoom)
        {
            part.deleteFile();
            return { TRANS ("Pas assez de place sur le disque pour télécharger ce produit. Rien n'a été installé."), {}, false };
        }

        if (writer.getFault() == DownloadFault::writeFailed || ! written)
        {
            part.deleteFile();
            return { TRANS ("Impossible d'écrire le fichier téléchargé. Vérifie l'espace disque."), {}, false };
        }

        if (result.outcome != HttpOutcome::complete || writer.getFault() == DownloadFault::badStatus)
        {
            // What arrived before a broken connection stays for the next try to continue.
            if (writer.getFault() == DownloadFault::badStatus || writer.bytesOnDisk() == 0)
                part.deleteFile();

            const bool cut = result.outcome == HttpOutcome::failed && writer.getFault() == DownloadFault::none;
            return { TRANS ("Le téléchargement a échoué. Vérifie ta connexion et réessaie."), {}, false, cut };
        }

        if (expectedSize > 0 && writer.bytesOnDisk() != expectedSize)
        {
            part.deleteFile();
            return { TRANS ("Le fichier téléchargé est incomplet."), {}, false };
        }

        return { {}, hash.finishHex(), resumed };
    }

    if (keepOnCancel == nullptr || ! keepOnCancel->load() || ! partSound)
        part.deleteFile();

    return { TRANS ("Annulé."), {}, false };
}

} // namespace pellory
