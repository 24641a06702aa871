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

    const auto part = downloadFolder.getChildFile (makeSingleFileName (productId) + "-"
                                                   + makeSingleFileName (version) + ".part");
    report (0.0);

    auto download = downloadPart (url, part, expectedSize, report, cancelFlag);

    // A part left from before may hold other bytes (another build of the same version, a
    // damaged disk): when the continued file does not verify, it is fetched once from zero.
    if (download.resumed && download.failure.isEmpty() && download.digest.compareIgnoreCase (expectedSha256) != 0)
    {
        part.deleteFile();
        download = downloadPart (url, part, expectedSize, report, cancelFlag);
    }

    if (download.failure.isNotEmpty())
        return download.failure;

    auto outcome = installArchive (productId, version, part, expectedSha256, entries, progress, download.digest, cancelFlag);
    part.deleteFile();
    return outcome;
}

} // namespace pellory
