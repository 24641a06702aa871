#include "installer/PartDownload.h"
#include "installer/Sha256.h"
#include "net/HttpTransport.h"
#include <vector>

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
    writeFailed
};

/** Writes the answer into the ".part" file as it arrives, every write checked, while hashing
    the same bytes and reporting progress about every 100 ms. */
class PartWriter : public HttpReceiver
{
public:
    PartWriter (const juce::File& partFile, juce::int64 alreadyOnDisk, Sha256& digest,
                juce::int64 expectedBytes, std::function<void (double)> reportProgress)
        : part (partFile), offset (alreadyOnDisk), hash (digest),
          expectedSize (expectedBytes), report (std::move (reportProgress))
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
        out = std::make_unique<juce::FileOutputStream> (part);

        if (! out->openedOk() || (offset == 0 && ! out->truncate().wasOk()) || out->getPosition() != offset)
            return fail (DownloadFault::writeFailed);

        return true;
    }

    bool receive (const void* data, size_t size) override
    {
        if (expectedSize > 0 && offset + written + (juce::int64) size > expectedSize)
            return fail (DownloadFault::tooLarge);

        if (! out->write (data, size) || ! hash.update (data, size))
            return fail (DownloadFault::writeFailed);

        written += (juce::int64) size;

        const auto now = juce::Time::getMillisecondCounter();

        if (now - lastReport >= 100)
        {
            lastReport = now;
            report (base > 0 ? (double) (offset + written) * 0.8 / (double) base : 0.0);
        }

        return true;
    }

    /** Flushes and closes the file; false when a write, the flush or the close failed. */
    bool close()
    {
        if (out == nullptr)
            return fault != DownloadFault::writeFailed;

        out->flush();
        const bool ok = out->getStatus().wasOk();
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
    const std::function<void (double)> report;
    std::unique_ptr<juce::FileOutputStream> out;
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
                           const std::function<void (double)>& report, const std::atomic<bool>* cancelFlag,
                           const std::atomic<bool>* keepOnCancel)
{
    const auto cancelled = [cancelFlag] { return cancelFlag != nullptr && cancelFlag->load(); };
    bool partSound = true; // what is on disk is a prefix of the archive, every byte written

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

            return { TRANS ("Le téléchargement a échoué. Vérifie ta connexion et réessaie."), {}, false };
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
