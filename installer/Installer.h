#pragma once

#include "installer/FileLock.h"
#include "installer/InstallFolders.h"
#include "installer/InstallManifest.h"
#include "model/Job.h"
#include "model/Outcome.h"
#include "model/Product.h"
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace pellory
{
struct PartDownload;
class ArrivingBytes;
class CheckedZip;

/** Knows where products go, what has been installed (installed.json), and does the
    download, installation and removal. Every operation may run on any thread, and several
    hubs may work on the same folders at once.

    An install is a transaction: the items are unpacked under hidden names beside their targets,
    a journal in the hub's folder names them before the first one moves, each old item is kept
    beside its target until installed.json holds the new record, and recover() finishes or
    undoes whatever a journal of a dead job names. */
class Installer
{
public:
    Installer();
    explicit Installer (const InstallFolders& folders);
    ~Installer();

    juce::File folderForKind (const juce::String& kind) const;
    bool isInsideManagedFolder (const juce::File& f) const;

    /** A copy of the registry, or an empty object when it is missing, damaged or cannot be read. */
    juce::var readRegistry() const;

    /** False when installed.json exists but cannot be read (then `registry` is an empty object).
        The file is parsed again only when its size, time or identity changed since the last
        read (another hub may have written it); otherwise this is a copy of what is in memory. */
    bool readRegistry (juce::var& registry) const;

    /** Replaces installed.json whole, under the registry lock. */
    bool writeRegistry (const juce::var& registry) const;

    juce::String getInstalledVersion (const juce::String& productId) const;

    /** Every recorded product's version, from one look at the file: the whole catalogue's
        states at the cost of one product's. */
    std::map<juce::String, juce::String> getInstalledVersions() const;
    juce::File getFirstInstalledPath (const juce::String& productId) const;

    /** Where the list of what an install placed is kept (the hub's folder, "manifests/"). */
    juce::File manifestFileOf (const juce::String& productId) const;

    /** The quick look at every recorded product: each item exists, and each file its manifest
        names exists with its size (a product installed without a manifest: its items only).
        A manifest of another version than the record is not used. */
    std::map<juce::String, ProductHealth> checkInstalledProducts() const;

    /** The deep look at one product: every file hashed against its manifest (the quick look
        only, without one). Nothing when cancelled or not recorded. */
    std::optional<ProductHealth> verifyProduct (const juce::String& productId,
                                                const std::function<void (double)>& progress,
                                                const std::atomic<bool>* cancelFlag) const;
    juce::Array<juce::File> getTargetFolders() const;

    /** Downloads the archive into a ".part" file, hashing it as it arrives, then installs it.
        A ".part" left by a broken connection or a quit is resumed with a Range request, and a
        connection that breaks is tried again after each retry pause. The cancel flag stops
        every phase within about a second. `bytes`, when given, hears the bytes on disk and
        the whole size (0: unknown) with each progress of the download. An archive fetched as
        ranges is unpacked while it arrives and placed once its digest is verified. */
    Outcome downloadAndInstall (const juce::String& productId,
                                const juce::String& version,
                                const juce::URL& url,
                                juce::int64 expectedSize,
                                const juce::String& expectedSha256,
                                const juce::Array<InstallEntry>& entries,
                                const ProgressCallback& progress,
                                const std::atomic<bool>* cancelFlag,
                                const std::function<void (juce::int64 done, juce::int64 total)>& bytes = {}) const;

    /** From now on a download stopped by its cancel flag keeps its ".part" for the next start
        to continue: the hub is quitting, not the user giving up. */
    void keepPartsWhenStopped() noexcept { keepParts.store (true); }

    /** The pauses before each new try of a download cut by the network, each try continuing
        what arrived; the job fails after the last. Set before the first job. */
    void setRetryPauses (std::vector<int> pausesMs) { retryPausesMs = std::move (pausesMs); }

    static std::vector<int> defaultRetryPauses() { return { 1000, 4000, 15000 }; }

    /** How long after its last write a part stays for the next install of its version. */
    static constexpr int keptPartDays = 7;

    /** The parts kept for the products `offered` gives (id -> version) at those versions, with
        the size announced when their download started (0: unknown). `offered` is called only
        when the download folder holds a part at all. */
    std::map<juce::String, KeptDownload> findKeptParts (const std::function<std::map<juce::String, juce::String>()>& offered) const;

    /** Removes every part that is not of a product at the version `offered` names (id ->
        version: what the hub may install now), or is older than a week; a part of a job that
        runs, in this hub or another, stays. */
    void pruneKeptParts (const std::map<juce::String, juce::String>& offered) const;

    /** Verifies, unpacks and places an archive, then records it.
        knownDigest: the archive's SHA-256 when the caller computed it from the very bytes it
        wrote, which spares a second pass over the file; empty means the file is hashed here.
        The cancel flag, until the items start to move into place, undoes everything within
        about a second ("Annulé."); once they move, the install ends as fast as it goes back. */
    Outcome installArchive (const juce::String& productId,
                            const juce::String& version,
                            const juce::File& archive,
                            const juce::String& expectedSha256,
                            const juce::Array<InstallEntry>& entries,
                            const ProgressCallback& progress,
                            const juce::String& knownDigest = {},
                            const std::atomic<bool>* cancelFlag = nullptr) const;

    /** Removes what the product's record lists and drops the record. */
    Outcome uninstall (const juce::String& productId) const;

    /** Holds the product's lock, which every job on it takes, against other threads and hubs.
        Null when another job holds it; not locked when the lock file cannot be made. */
    std::unique_ptr<FileLock> lockProduct (const juce::String& productId) const;

    /** False when the download folder's file system has less room than the archive needs
        (any size, however large, is compared without overflow). */
    bool hasRoomToDownload (juce::int64 archiveBytes) const;

    /** The text of a job refused because another job (maybe in another hub) runs on the product. */
    static juce::String busyText();

    /** What recover() could not put right, per product id. */
    struct Problem
    {
        juce::String productId;
        juce::String text;
    };

    /** Finishes or undoes every install a dead job left half done, then removes the leftovers of
        earlier runs. Jobs running in other hubs are left alone. */
    std::vector<Problem> recover() const;

    /** Called with the name of each step of an install as it is reached ("downloaded",
        "unpacked", "journal", "aside-N", "placed-N", "registry-temp", "registry", "done"),
        so that a test can stop a child process there. */
    std::function<void (const juce::String&)> onStep;

    const juce::File vst3Folder;
    const juce::File auFolder;
    const juce::File appFolder;
    const juce::File reaktorFolder;
    const juce::File downloadFolder;
    const juce::File registryFile;

private:
    struct Journal;
    struct Staged;

    std::atomic<bool> keepParts { false };
    std::vector<int> retryPausesMs = defaultRetryPauses();

    juce::File partFileFor (const juce::String& productId, const juce::String& version) const;

    /** Beside a part: the size the server announced for the whole file. */
    static juce::File sizeNoteOf (const juce::File& part) { return part.getSiblingFile (part.getFileName() + ".size"); }

    /** Downloads into the part, trying again after each pause while the connection breaks. */
    PartDownload downloadWithRetries (const juce::URL& url, const juce::File& part, juce::int64 expectedSize,
                                      const std::function<void (juce::int64, juce::int64)>& report,
                                      const std::atomic<bool>* cancelFlag, ArrivingBytes* arriving = nullptr) const;

    /** installed.json as last read, and the file's stamp then. */
    struct RegistrySnapshot
    {
        bool valid = false;
        bool readable = true;
        juce::uint64 stamp = 0;
        juce::var registry;
    };

    /** Calls use with the current registry (re-read if the file changed) under the snapshot's
        lock; returns false when the file cannot be read. use must not keep the object. */
    bool withRegistry (const std::function<void (const juce::var&)>& use) const;

    void step (const juce::String& name) const;
    juce::File hubFolder() const { return registryFile.getParentDirectory(); }
    juce::File lockFolder() const { return hubFolder().getChildFile ("locks"); }
    juce::File productLockFile (const juce::String& safeId) const;
    Outcome checkDescription (const juce::Array<InstallEntry>& entries, const std::atomic<bool>* cancelFlag) const;

    /** The start of every install: the description checked and the product's lock taken. */
    Outcome beginInstall (const juce::String& productId, const juce::Array<InstallEntry>& entries,
                          const std::atomic<bool>* cancelFlag, Staged& staged) const;

    /** Unpacks every item beside its target under a journal; a failure leaves nothing. Takes
        no lock of the product (the caller holds it, maybe on another thread): any thread may. */
    Outcome stage (const CheckedZip& zip, const juce::String& version, const juce::Array<InstallEntry>& entries,
                   const std::atomic<bool>* cancelFlag, Staged& staged) const;

    /** Makes what was staged durable, puts it in place and records it. */
    Outcome place (Staged& staged, const ProgressCallback& progress, const std::atomic<bool>* cancelFlag) const;

    /** Undoes what the staged journal names, if anything; what could not be put back. */
    juce::StringArray undoStaged (Staged& staged) const;

    /** Undoes what the staged journal names, if anything, and fails with the text. */
    Outcome failStaged (Staged& staged, const juce::String& text) const;

    /** A large archive unpacked as its bytes arrive, the download on this thread; done when
        it installed, else what the download or the install met. */
    Outcome downloadAndInstallArriving (const juce::String& productId, const juce::String& version, const juce::URL& url,
                                        juce::int64 expectedSize, const juce::String& expectedSha256,
                                        const juce::Array<InstallEntry>& entries, const ProgressCallback& progress,
                                        const std::atomic<bool>* cancelFlag,
                                        const std::function<void (juce::int64, juce::int64)>& report) const;
    bool isManagedItem (const juce::File& target) const;
    bool keepDamagedRegistry() const;
    bool writeRegistryLocked (const juce::var& registry) const;
    bool isSafeToDelete (const juce::File& item) const;
    static juce::var recordIn (const juce::var& registry, const juce::String& productId);

    /** Reads, changes and rewrites installed.json under the registry lock. */
    Outcome updateRegistry (const std::function<void (juce::DynamicObject&)>& change,
                            const juce::String& writeFailure) const;

    juce::File stagedManifestOf (const juce::String& productId) const;

    /** The recorded items of a product, and its manifest when it belongs to the recorded version. */
    bool recordedProduct (const juce::var& registry, const juce::String& productId, juce::Array<juce::File>& items,
                          std::optional<InstallManifest>& manifest) const;

    bool writeJournal (Journal& journal) const;
    bool moveJournal (Journal& journal, const juce::String& state) const;
    juce::StringArray undo (Journal& journal) const;
    Outcome finish (Journal& journal) const;
    void removeLeftovers() const;
    bool readJournal (const juce::File& file, Journal& journal) const;
    juce::String undoneText (const juce::StringArray& notRestored) const;

    /** Recovers the journal of one product, if it has one and no live job holds it. */
    Problem recoverProduct (const juce::String& safeId) const;

    mutable std::mutex snapshotLock;
    mutable RegistrySnapshot snapshot;

    JUCE_DECLARE_NON_COPYABLE (Installer)
};

} // namespace pellory
