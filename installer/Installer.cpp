#include "installer/Installer.h"
#include "text/Translate.h"
#include "model/JsonWriter.h"
#include "installer/AtomicFile.h"
#include "installer/FileLock.h"
#include "installer/FileNames.h"
#include "installer/SafePaths.h"
#include "model/BoundedJson.h"
#include "model/OutsideText.h"

namespace pellory
{
namespace
{
// installed.json holds one small record per product; anything larger is not ours to parse.
constexpr juce::int64 maxRegistryBytes = 16 * 1024 * 1024;

// A registry write takes milliseconds; a hub that holds the lock longer is stuck or stopped.
constexpr int registryLockTimeoutMs = 20000;
} // namespace

Installer::Installer() : Installer (InstallFolders::forThisPlatform()) {}

Installer::Installer (const InstallFolders& f)
    : vst3Folder (f.vst3Folder), auFolder (f.auFolder), appFolder (f.appFolder),
      reaktorFolder (f.reaktorFolder), downloadFolder (f.downloadFolder), registryFile (f.registryFile)
{
}

Installer::~Installer() = default;

void Installer::step (const juce::String& name) const
{
    if (onStep)
        onStep (name);
}

juce::var Installer::recordIn (const juce::var& registry, const juce::String& productId)
{
    auto* object = registry.getDynamicObject();

    if (object == nullptr || productId.isEmpty())
        return {};

    return object->getProperty (productId);
}

juce::File Installer::folderForKind (const juce::String& kind) const
{
    if (kind == "vst3") return vst3Folder;
    if (kind == "au") return auFolder;
    if (kind == "app") return appFolder;
    if (kind == "reaktor") return reaktorFolder;
    return {};
}

bool Installer::isInsideManagedFolder (const juce::File& f) const
{
    for (auto* folder : { &vst3Folder, &auFolder, &appFolder, &reaktorFolder })
        if (*folder != juce::File() && isStrictlyInside (f, *folder))
            return true;

    return false;
}

bool Installer::isManagedItem (const juce::File& target) const
{
    if (target == juce::File() || hasDotComponent (target))
        return false;

    for (auto* folder : { &vst3Folder, &auFolder, &appFolder, &reaktorFolder })
        if (*folder != juce::File() && target.getParentDirectory() == *folder)
            return true;

    return false;
}

juce::File Installer::productLockFile (const juce::String& safeId) const
{
    return lockFolder().getChildFile ("product-" + safeId + ".lock");
}

std::unique_ptr<FileLock> Installer::lockProduct (const juce::String& productId) const
{
    auto lock = std::make_unique<FileLock> (productLockFile (makeSingleFileName (productId)));

    // Where no lock file can be made, nothing else can be written there either: the job goes
    // on without the lock and fails at its first write, with that write's text.
    return lock->tryLock (0) || lock->couldNotOpen() ? std::move (lock) : nullptr;
}

juce::String Installer::busyText()
{
    return TRANS ("Ce produit est déjà en cours d'installation ou de désinstallation dans un autre Pellory.");
}

namespace
{
/** Reads and parses installed.json as it is now; false when it exists but cannot be read. */
bool parseRegistryFile (const juce::File& file, juce::var& registry)
{
    registry = new juce::DynamicObject();

    if (! file.exists() && ! file.isSymbolicLink())
        return true;

    if (file.isDirectory())
        return false;

    juce::FileInputStream in (file);

    if (! in.openedOk())
        return false;

    // Read to the end of what was opened: getTotalLength() looks the path up again, and a
    // writer may have put a file of another size there since.
    juce::MemoryBlock bytes;
    const auto size = (juce::int64) in.readIntoMemoryBlock (bytes, (ssize_t) maxRegistryBytes + 1);

    if (size > maxRegistryBytes || in.getStatus().failed())
        return false;

    // Nested too deep or too wide for JUCE's parser counts as damaged, like any other
    // unparsable content: it reads as empty and is kept aside before anything is written.
    const auto parsed = parseBoundedJson (bytes.toString());

    if (parsed.has_value() && parsed->getDynamicObject() != nullptr)
        registry = *parsed;

    return true;
}
} // namespace

bool Installer::withRegistry (const std::function<void (const juce::var&)>& use) const
{
    // A stat is far cheaper than a parse, and a card asks for its state at every rebuild.
    const bool exists = registryFile.exists() || registryFile.isSymbolicLink();
    const auto stamp = fileStamp (registryFile);

    const std::lock_guard<std::mutex> l (snapshotLock);

    if (! snapshot.valid || ! exists || snapshot.stamp != stamp)
    {
        snapshot.readable = parseRegistryFile (registryFile, snapshot.registry);
        snapshot.stamp = stamp;
        // A file that was not there, or could not be read, is looked at again next time.
        snapshot.valid = exists && snapshot.readable;
    }

    use (snapshot.registry);
    return snapshot.readable;
}

bool Installer::readRegistry (juce::var& registry) const
{
    return withRegistry ([&registry] (const juce::var& current) { registry = current.clone(); });
}

juce::var Installer::readRegistry() const
{
    juce::var registry;
    readRegistry (registry);
    return registry;
}

bool Installer::keepDamagedRegistry() const
{
    if (! registryFile.existsAsFile())
        return true;

    const auto loaded = registryFile.loadFileAsString();
    const auto text = textFromBytes (loaded.toRawUTF8(), loaded.getNumBytesAsUTF8());

    if (const auto parsed = parseBoundedJson (text); text.trim().isEmpty() || (parsed.has_value() && parsed->getDynamicObject() != nullptr))
        return true;

    // Whatever was there (a hand edit gone wrong, usually) stays within reach for repair.
    return registryFile.copyFileTo (registryFile.getSiblingFile (registryFile.getFileName() + ".damaged"));
}

bool Installer::writeRegistryLocked (const juce::var& registry) const
{
    if (! ensureFolder (registryFile.getParentDirectory()))
        return false;

    if (! keepDamagedRegistry())
        return false;

    const bool written = replaceFileAtomically (registryFile, toStandardJson (registry, false),
                                                [this] { step ("registry-temp"); });

    // The file that replaced the old one may reuse its inode with the same size within the
    // same clock tick; what this process wrote it never trusts to the file's stamp.
    const std::lock_guard<std::mutex> l (snapshotLock);
    snapshot.valid = false;
    return written;
}

bool Installer::writeRegistry (const juce::var& registry) const
{
    FileLock lock (lockFolder().getChildFile ("registry.lock"));
    return lock.tryLock (registryLockTimeoutMs) && writeRegistryLocked (registry);
}

Outcome Installer::updateRegistry (const std::function<void (juce::DynamicObject&)>& change,
                                   const juce::String& writeFailure) const
{
    FileLock lock (lockFolder().getChildFile ("registry.lock"));

    if (! lock.tryLock (registryLockTimeoutMs))
        return Outcome::failed (TRANS ("Le registre des installations est occupé par un autre Pellory. Réessaie dans un instant."));

    juce::var registry;

    if (! readRegistry (registry))
        return Outcome::failed (TRANS ("Le registre des installations (installed.json) ne peut pas être lu : rien n'a été modifié."));

    change (*registry.getDynamicObject());

    if (! writeRegistryLocked (registry))
        return Outcome::failed (writeFailure);

    return Outcome::done();
}

juce::String Installer::getInstalledVersion (const juce::String& productId) const
{
    juce::String version;
    withRegistry ([&] (const juce::var& registry) { version = recordIn (registry, productId)["version"].toString(); });
    return version;
}

std::map<juce::String, juce::String> Installer::getInstalledVersions() const
{
    std::map<juce::String, juce::String> versions;

    withRegistry ([&versions] (const juce::var& registry) {
        if (auto* object = registry.getDynamicObject())
            for (const auto& record : object->getProperties())
                if (auto version = record.value["version"].toString(); version.isNotEmpty())
                    versions.emplace (record.name.toString(), std::move (version));
    });

    return versions;
}

juce::File Installer::getFirstInstalledPath (const juce::String& productId) const
{
    juce::String first;

    withRegistry ([&] (const juce::var& registry) {
        const auto* paths = recordIn (registry, productId)["paths"].getArray();

        if (paths != nullptr && ! paths->isEmpty())
            first = paths->getReference (0).toString();
    });

    return first.isEmpty() ? juce::File() : fileFromRecordedPath (first);
}

juce::File Installer::manifestFileOf (const juce::String& productId) const
{
    return hubFolder().getChildFile ("manifests").getChildFile (makeSingleFileName (productId) + ".json");
}

juce::File Installer::stagedManifestOf (const juce::String& productId) const
{
    return manifestFileOf (productId).withFileExtension ("json.new");
}

bool Installer::recordedProduct (const juce::var& registry, const juce::String& productId, juce::Array<juce::File>& items,
                                 std::optional<InstallManifest>& manifest) const
{
    const auto record = recordIn (registry, productId);

    if (record.getDynamicObject() == nullptr)
        return false;

    if (const auto* paths = record["paths"].getArray())
        for (const auto& path : *paths)
            if (const auto item = fileFromRecordedPath (path.toString()); isManagedItem (item))
                items.add (item);

    manifest = InstallManifest::read (manifestFileOf (productId));

    // Written beside the record it belongs to; any other is a leftover of an earlier install.
    if (manifest.has_value() && (manifest->productId != productId || manifest->version != record["version"].toString()))
        manifest.reset();

    if (manifest.has_value())
        for (const auto& item : manifest->items)
            if (! items.contains (item.target))
                manifest.reset();

    return true;
}

std::map<juce::String, ProductHealth> Installer::checkInstalledProducts() const
{
    const auto registry = readRegistry();
    std::map<juce::String, ProductHealth> health;

    if (auto* object = registry.getDynamicObject())
        for (const auto& property : object->getProperties())
        {
            const auto id = property.name.toString();
            juce::Array<juce::File> items;
            std::optional<InstallManifest> manifest;

            if (recordedProduct (registry, id, items, manifest))
                health[id] = lookAtItems (items, manifest.has_value() ? &*manifest : nullptr);
        }

    return health;
}

std::optional<ProductHealth> Installer::verifyProduct (const juce::String& productId,
                                                       const std::function<void (double)>& progress,
                                                       const std::atomic<bool>* cancelFlag) const
{
    juce::Array<juce::File> items;
    std::optional<InstallManifest> manifest;

    if (! recordedProduct (readRegistry(), productId, items, manifest))
        return std::nullopt;

    if (! manifest.has_value())
        return lookAtItems (items, nullptr);

    return verifyItems (items, *manifest, progress, cancelFlag);
}

juce::Array<juce::File> Installer::getTargetFolders() const
{
    juce::Array<juce::File> folders;

    for (auto* folder : { &vst3Folder, &auFolder, &appFolder, &reaktorFolder })
        if (*folder != juce::File())
            folders.add (*folder);

    return folders;
}

} // namespace pellory
