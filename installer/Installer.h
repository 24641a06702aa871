#pragma once

#include "installer/InstallFolders.h"
#include "model/Job.h"
#include "model/Product.h"
#include <atomic>
#include <mutex>

namespace pellory
{
/** Knows where products go, what has been installed (installed.json), and does the
    download, installation and removal. Every operation may run on any thread. */
class Installer
{
public:
    Installer();
    explicit Installer (const InstallFolders& folders);

    juce::File folderForKind (const juce::String& kind) const;
    bool isInsideManagedFolder (const juce::File& f) const;

    juce::var readRegistry() const;
    bool writeRegistry (const juce::var& registry) const;

    juce::String getInstalledVersion (const juce::String& productId) const;
    juce::File getFirstInstalledPath (const juce::String& productId) const;
    juce::Array<juce::File> getTargetFolders() const;

    /** Downloads the archive into a ".part" file, then installs it. Empty result = success. */
    juce::String downloadAndInstall (const juce::String& productId,
                                     const juce::String& version,
                                     const juce::URL& url,
                                     juce::int64 expectedSize,
                                     const juce::String& expectedSha256,
                                     const juce::Array<InstallEntry>& entries,
                                     const ProgressCallback& progress,
                                     const std::atomic<bool>* cancelFlag) const;

    /** Verifies, unpacks and places an archive, then records it. Empty result = success. */
    juce::String installArchive (const juce::String& productId,
                                 const juce::String& version,
                                 const juce::File& archive,
                                 const juce::String& expectedSha256,
                                 const juce::Array<InstallEntry>& entries,
                                 const ProgressCallback& progress) const;

    /** Removes what the product's record lists and drops the record. Empty result = success. */
    juce::String uninstall (const juce::String& productId) const;

    const juce::File vst3Folder;
    const juce::File auFolder;
    const juce::File appFolder;
    const juce::File reaktorFolder;
    const juce::File downloadFolder;
    const juce::File registryFile;

private:
    /** An item moved into place, and the item it replaced (empty if none). */
    struct PlacedItem
    {
        juce::File target;
        juce::File backup;
    };

    juce::String checkDescription (const juce::Array<InstallEntry>& entries) const;
    juce::String unpackArchive (const juce::File& archive, const juce::File& extractionFolder) const;
    juce::String placeItems (const juce::Array<InstallEntry>& entries, const juce::File& extractionFolder,
                             juce::Array<PlacedItem>& placed) const;
    bool recordInstall (const juce::String& productId, const juce::String& version,
                        const juce::Array<PlacedItem>& placed) const;
    static void rollBack (const juce::Array<PlacedItem>& placed);
    juce::File makeExtractionFolder (const juce::String& productId) const;
    bool keepDamagedRegistry() const;
    bool isSafeToDelete (const juce::File& item) const;
    static juce::var recordIn (const juce::var& registry, const juce::String& productId);

    // Held from reading to rewriting installed.json, so concurrent jobs keep each other's records.
    mutable std::mutex registryMutex;

    JUCE_DECLARE_NON_COPYABLE (Installer)
};

} // namespace pellory
