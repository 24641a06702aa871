#include "installer/Installer.h"
#include "text/Translate.h"
#include "installer/AtomicFile.h"
#include "installer/FileNames.h"
#include "installer/CheckedZip.h"
#include "installer/InstallJournal.h"
#include "installer/PartDownload.h"
#include <system_error>
#include <thread>

namespace pellory
{
namespace
{
/** Waits `ms`, looking at the flag every 50 ms; false when it rose. */
bool pauseUnlessCancelled (int ms, const std::atomic<bool>* cancelFlag)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + ms;

    for (;;)
    {
        if (cancelFlag != nullptr && cancelFlag->load())
            return false;

        const auto left = end - juce::Time::getMillisecondCounterHiRes();

        if (left <= 0)
            return true;

        juce::Thread::sleep ((int) juce::jlimit (1.0, 50.0, left));
    }
}

/** The size written beside a part; 0 when there is none or it does not read as one. */
juce::int64 readSizeNote (const juce::File& note)
{
    if (! note.existsAsFile() || note.getSize() > 32)
        return 0;

    const auto text = note.loadFileAsString().trim();

    if (text.isEmpty() || ! text.containsOnly ("0123456789") || text.length() > 18)
        return 0;

    return text.getLargeIntValue();
}
} // namespace

juce::File Installer::partFileFor (const juce::String& productId, const juce::String& version) const
{
    return downloadFolder.getChildFile (makeSingleFileName (productId) + "-" + makeSingleFileName (version) + ".part");
}

PartDownload Installer::downloadWithRetries (const juce::URL& url, const juce::File& part, juce::int64 expectedSize,
                                             const PartProgress& report,
                                             const std::atomic<bool>* cancelFlag, ArrivingBytes* arriving) const
{
    auto download = downloadPart (url, part, expectedSize, report, cancelFlag, &keepParts, 30, arriving);

    for (const auto pauseMs : retryPausesMs)
    {
        if (! download.cut)
            break;

        if (! pauseUnlessCancelled (pauseMs, cancelFlag))
        {
            // Stopped between tries: as a cancel within the download would have.
            if (! keepParts.load())
                deletePart (part);

            return { Outcome::failed (TRANS ("Annulé.")), {}, false };
        }

        juce::Logger::writeToLog ("download cut, trying again: " + part.getFileName());
        download = downloadPart (url, part, expectedSize, report, cancelFlag, &keepParts, 30, arriving);
    }

    return download;
}

Outcome Installer::downloadAndInstall (const juce::String& productId, const juce::String& version,
                                       const juce::URL& url, juce::int64 expectedSize,
                                       const juce::String& expectedSha256,
                                       const juce::Array<InstallEntry>& entries,
                                       const ProgressCallback& progress,
                                       const std::atomic<bool>* cancelFlag,
                                       const std::function<void (juce::int64, juce::int64)>& bytes) const
{
    const PartProgress report = [&progress, &bytes] (juce::int64 done, juce::int64 total) {
        // The download is the first 80 % of the job; unpacking and placing the rest.
        if (progress)
            progress (total > 0 ? (double) done * 0.8 / (double) total : 0.0, TRANS ("Téléchargement"));

        if (bytes)
            bytes (done, total);
    };

    if (! ensureFolder (downloadFolder))
        return Outcome::failed (TRANS ("Impossible de démarrer le téléchargement."));

    // Named after both; a name the file system refuses is no full disk.
    const auto part = partFileFor (productId, version);
    const auto sizeNote = sizeNoteOf (part);

    if (isTooLongForAName (sizeNote.getFileName()))
        return Outcome::failed (nameTooLongText (isTooLongForAName (makeSingleFileName (productId) + ".part.size") ? productId : version));

    if (progress)
        progress (0.0, TRANS ("Téléchargement"));

    // The announced size, so that a part kept for later can tell how much of the file it holds.
    // Only that share is lost without it: the download goes on.
    if (expectedSize > 0 && readSizeNote (sizeNote) != expectedSize
        && ! replaceFileAtomically (sizeNote, juce::String (expectedSize)))
    {
        juce::Logger::writeToLog ("size note not written: " + sizeNote.getFileName());
        sizeNote.deleteFile();
    }

    // A large archive is unpacked while it arrives; whatever goes wrong there, the archive is
    // installed as a whole file once it is here.
    if (expectedSize > rangedDownloadAbove && ! entries.isEmpty())
        return downloadAndInstallArriving (productId, version, url, expectedSize, expectedSha256, entries, progress, cancelFlag, report);

    auto download = downloadWithRetries (url, part, expectedSize, report, cancelFlag);

    // A part left from before may hold other bytes (another build of the same version, a
    // damaged disk): when the continued file does not verify, it is fetched once from zero.
    if (download.resumed && download.outcome.wasDone() && download.digest.compareIgnoreCase (expectedSha256) != 0)
    {
        deletePart (part);
        download = downloadWithRetries (url, part, expectedSize, report, cancelFlag);
    }

    if (! part.existsAsFile() || expectedSize <= 0)
        sizeNote.deleteFile();

    if (download.outcome.hasFailed())
        return download.outcome;

    // A whole archive is no part to continue: renamed, it goes at the next start if this
    // process dies while installing it, where a part cut by quitting stays.
    const auto archive = part.withFileExtension ("zip");
    const bool moved = part.moveFileTo (archive);
    sizeNote.deleteFile();

    if (! moved)
    {
        part.deleteFile();
        return Outcome::failed (TRANS ("Impossible d'écrire le fichier téléchargé. Vérifie l'espace disque."));
    }

    auto outcome = installArchive (productId, version, archive, expectedSha256, entries, progress, download.digest, cancelFlag);
    archive.deleteFile();
    return outcome;
}

Outcome Installer::downloadAndInstallArriving (const juce::String& productId, const juce::String& version, const juce::URL& url,
                                               juce::int64 expectedSize, const juce::String& expectedSha256,
                                               const juce::Array<InstallEntry>& entries, const ProgressCallback& progress,
                                               const std::atomic<bool>* cancelFlag, const PartProgress& report) const
{
    const auto part = partFileFor (productId, version);
    const auto sizeNote = sizeNoteOf (part);
    ArrivingBytes arriving (expectedSize);
    Staged staged;
    auto staging = beginInstall (productId, entries, cancelFlag, staged);
    std::thread follower;

    // The product's lock is this thread's (a job may hold it already), and so is putting right
    // what a dead job of it left; the follower then unpacks each entry once its bytes are on
    // disk: the archive's directory comes early, with the last range.
    if (staging.wasDone())
        if (const auto problem = recoverProduct (makeSingleFileName (productId)); problem.text.isNotEmpty())
            staging = Outcome::failed (problem.text);

    try
    {
        if (staging.wasDone())
            follower = std::thread ([&] {
                const CheckedZip zip (part, arriving, cancelFlag);

                staging = stage (zip, version, entries, cancelFlag, staged);
            });
    }
    catch (const std::system_error&)
    {} // no thread to spare: unpacked once it is all here

    auto download = downloadWithRetries (url, part, expectedSize, report, cancelFlag, &arriving);

    // A part left from before may hold other bytes (another build of the same version, a
    // damaged disk): when the continued file does not verify, it is fetched once from zero.
    // Its bytes are then written a second time, and what was unpacked from them is not used.
    if (download.resumed && download.outcome.wasDone() && download.digest.compareIgnoreCase (expectedSha256) != 0)
    {
        emptyPart (part);
        download = downloadWithRetries (url, part, expectedSize, report, cancelFlag, &arriving);
    }

    arriving.end();

    const bool followed = follower.joinable();

    if (followed)
        follower.join();

    if (! part.existsAsFile())
        sizeNote.deleteFile();

    const bool unpacked = followed && staging.wasDone() && ! arriving.wasRewritten();

    if (download.outcome.hasFailed())
        return failStaged (staged, download.outcome.getText());

    const auto archive = part.withFileExtension ("zip");
    const bool moved = part.moveFileTo (archive);
    sizeNote.deleteFile();

    if (! moved)
    {
        part.deleteFile();
        return failStaged (staged, TRANS ("Impossible d'écrire le fichier téléchargé. Vérifie l'espace disque."));
    }

    if (! unpacked)
    {
        // Whatever the follower met (or read bytes written twice), its staging is undone and
        // the whole file is installed on this thread, which tells what counts.
        const auto notRestored = undoStaged (staged);
        staged.lock.reset();

        if (! notRestored.isEmpty() || (cancelFlag != nullptr && cancelFlag->load()))
        {
            archive.deleteFile();
            return Outcome::failed (notRestored.isEmpty() ? TRANS ("Annulé.") : undoneText (notRestored));
        }

        auto outcome = installArchive (productId, version, archive, expectedSha256, entries, progress, download.digest, cancelFlag);
        archive.deleteFile();
        return outcome;
    }

    step ("downloaded");

    if (download.digest.compareIgnoreCase (expectedSha256) != 0)
    {
        archive.deleteFile();
        return failStaged (staged, TRANS ("Le fichier est corrompu (somme de contrôle différente). Rien n'a été installé."));
    }

    // Verified and unpacked, the archive is no longer needed. Removing it drops its pages, which
    // takes a large one a tenth of a second: that runs while place() waits for the disk.
    std::thread remover;

    try
    {
        remover = std::thread ([&archive] { archive.deleteFile(); });
    }
    catch (const std::system_error&)
    {} // removed below instead

    auto outcome = place (staged, progress, cancelFlag);

    if (remover.joinable())
        remover.join();
    else
        archive.deleteFile();

    return outcome;
}

std::map<juce::String, KeptDownload> Installer::findKeptParts (const std::function<std::map<juce::String, juce::String>()>& offered) const
{
    std::map<juce::String, KeptDownload> kept;
    std::map<juce::String, juce::File> parts;

    if (downloadFolder.isDirectory())
        for (const auto& f : downloadFolder.findChildFiles (juce::File::findFiles, false, "*.part"))
            if (! f.isSymbolicLink() && f.getSize() > 0)
                parts[f.getFileName()] = f;

    // Most of the time there is no part at all: the catalogue is not gone through then.
    if (parts.empty())
        return kept;

    for (const auto& [id, version] : offered())
        if (const auto it = parts.find (partFileFor (id, version).getFileName()); it != parts.end())
            kept[id] = { bytesHeldIn (it->second), readSizeNote (sizeNoteOf (it->second)) };

    return kept;
}

} // namespace pellory
