#include "installer/Installer.h"
#include "installer/AtomicFile.h"
#include "installer/FileNames.h"
#include "installer/PartDownload.h"

namespace pellory
{
juce::String Installer::downloadAndInstall (const juce::String& productId, const juce::String& version,
                                            const juce::URL& url, juce::int64 expectedSize,
                                            const juce::String& expectedSha256,
                                            const juce::Array<InstallEntry>& entries,
                                            const ProgressCallback& progress,
                                            const std::atomic<bool>* cancelFlag) const
{
    const auto report = [&progress] (double fraction) {
        if (progress)
            progress (fraction, TRANS ("Téléchargement"));
    };

    if (! ensureFolder (downloadFolder))
        return TRANS ("Impossible de démarrer le téléchargement.");

    // The part is named after both; a name the file system refuses is no full disk.
    const auto idName = makeSingleFileName (productId);
    const auto partName = idName + "-" + makeSingleFileName (version) + ".part";

    if (isTooLongForAName (partName))
        return nameTooLongText (isTooLongForAName (idName + ".part") ? productId : version);

    const auto part = downloadFolder.getChildFile (partName);
    report (0.0);

    auto download = downloadPart (url, part, expectedSize, report, cancelFlag, &keepParts);

    // A part left from before may hold other bytes (another build of the same version, a
    // damaged disk): when the continued file does not verify, it is fetched once from zero.
    if (download.resumed && download.failure.isEmpty() && download.digest.compareIgnoreCase (expectedSha256) != 0)
    {
        part.deleteFile();
        download = downloadPart (url, part, expectedSize, report, cancelFlag, &keepParts);
    }

    if (download.failure.isNotEmpty())
        return download.failure;

    // A whole archive is no part to continue: renamed, it goes at the next start if this
    // process dies while installing it, where a part cut by quitting stays.
    const auto archive = part.withFileExtension ("zip");

    if (! part.moveFileTo (archive))
    {
        part.deleteFile();
        return TRANS ("Impossible d'écrire le fichier téléchargé. Vérifie l'espace disque.");
    }

    auto outcome = installArchive (productId, version, archive, expectedSha256, entries, progress, download.digest, cancelFlag);
    archive.deleteFile();
    return outcome;
}

} // namespace pellory
