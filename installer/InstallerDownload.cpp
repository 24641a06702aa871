#include "installer/Installer.h"
#include "installer/DownloadWatcher.h"
#include "installer/FileNames.h"

namespace pellory
{
juce::String Installer::downloadAndInstall (const juce::String& productId, const juce::String& version,
                                            const juce::URL& url, juce::int64 expectedSize,
                                            const juce::String& expectedSha256,
                                            const juce::Array<InstallEntry>& entries,
                                            const ProgressCallback& progress,
                                            const std::atomic<bool>* cancelFlag) const
{
    const auto report = [&progress] (double fraction)
    {
        if (progress)
            progress (fraction, TRANS ("Téléchargement"));
    };

    downloadFolder.createDirectory();
    const auto part = downloadFolder.getChildFile (makeSingleFileName (productId) + "-"
                                                   + makeSingleFileName (version) + ".part");
    part.deleteFile();
    report (0.0);

    DownloadWatcher watcher; // outlives the task, which calls it
    auto task = juce::URL (url).downloadToFile (part, juce::URL::DownloadTaskOptions().withListener (&watcher));

    if (task == nullptr)
    {
        part.deleteFile(); // the download task may have created it before failing to connect
        return TRANS ("Impossible de démarrer le téléchargement.");
    }

    while (! watcher.isFinished())
    {
        if (cancelFlag != nullptr && cancelFlag->load())
        {
            task.reset();
            part.deleteFile();
            return TRANS ("Annulé.");
        }

        const auto base = task->getTotalLength() > 0 ? task->getTotalLength() : expectedSize;
        report (base <= 0 ? 0.0 : (double) watcher.getLengthDownloaded() * 0.8 / (double) base);
        juce::Thread::sleep (100);
    }

    const auto status = task->statusCode();
    const bool failed = task->hadError() || status < 200 || status > 299;
    task.reset();

    if (failed)
    {
        part.deleteFile();
        return TRANS ("Le téléchargement a échoué. Vérifie ta connexion et réessaie.");
    }

    if (expectedSize > 0 && part.getSize() != expectedSize)
    {
        part.deleteFile();
        return TRANS ("Le fichier téléchargé est incomplet.");
    }

    auto result = installArchive (productId, version, part, expectedSha256, entries, progress);
    part.deleteFile();
    return result;
}

} // namespace pellory
