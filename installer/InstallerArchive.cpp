#include "installer/Installer.h"
#include "installer/FileDigest.h"
#include "installer/FileNames.h"
#include "installer/SafePaths.h"
#include "installer/ZipInspection.h"

namespace pellory
{
namespace
{
void report (const ProgressCallback& progress, double fraction, const juce::String& step)
{
    if (progress)
        progress (fraction, step);
}

/** Removes the extraction folder however installArchive ends. */
struct FolderRemover
{
    juce::File folder;
    ~FolderRemover() { folder.deleteRecursively (false); }
};
} // namespace

juce::String Installer::checkDescription (const juce::Array<InstallEntry>& entries) const
{
    const auto invalid = TRANS ("Description d'installation invalide.");
    juce::Array<juce::File> targets;

    for (const auto& entry : entries)
    {
        const auto folder = folderForKind (entry.to);
        const auto name = itemNameOf (entry.path);

        if (! isSafeRelativePath (entry.path) || folder == juce::File() || name.isEmpty())
            return invalid;

        // Two items landing on one target would replace each other and break the roll back.
        const auto target = folder.getChildFile (name);

        if (targets.contains (target))
            return invalid;

        targets.add (target);
    }

    return {};
}

juce::File Installer::makeExtractionFolder (const juce::String& productId) const
{
    const auto prefix = makeSingleFileName (productId) + "-";

    for (;;)
    {
        auto folder = downloadFolder.getChildFile (prefix + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));

        if (! folder.exists() && ! folder.isSymbolicLink())
            return folder;
    }
}

juce::String Installer::unpackArchive (const juce::File& archive, const juce::File& extractionFolder) const
{
    const auto unreadable = TRANS ("L'archive est illisible.");
    juce::ZipFile zip (archive);

    if (zip.getNumEntries() == 0 || ! holdsOnlyFilesAndFolders (zip))
        return unreadable;

    if (zip.uncompressTo (extractionFolder, true).failed())
        return unreadable;

    return {};
}

juce::String Installer::placeItems (const juce::Array<InstallEntry>& entries, const juce::File& extractionFolder,
                                    juce::Array<PlacedItem>& placed) const
{
    for (const auto& entry : entries)
    {
        const auto source = extractionFolder.getChildFile (entry.path);
        const auto destination = folderForKind (entry.to);
        const auto target = destination.getChildFile (source.getFileName());

        if (! source.exists() || ! isStrictlyInside (source, extractionFolder))
        {
            rollBack (placed);
            return TRANS ("L'archive ne contient pas « ") + entry.path + TRANS (" ».");
        }

        destination.createDirectory();

        juce::File backup;

        if (target.exists())
        {
            backup = destination.getChildFile (target.getFileName() + ".qvzold");
            backup.deleteRecursively (false);

            if (! target.moveFileTo (backup))
            {
                rollBack (placed);
                return TRANS ("Impossible de remplacer « ") + target.getFileName()
                     + TRANS (" » (droits insuffisants ?).");
            }
        }

        if (! source.moveFileTo (target))
        {
            if (backup != juce::File())
                backup.moveFileTo (target);

            rollBack (placed);
            return TRANS ("Impossible d'installer « ") + target.getFileName()
                 + TRANS (" » dans ") + destination.getFullPathName() + ".";
        }

        placed.add ({ target, backup });
    }

    return {};
}

bool Installer::recordInstall (const juce::String& productId, const juce::String& version,
                               const juce::Array<PlacedItem>& placed) const
{
    juce::Array<juce::var> paths;

    for (const auto& item : placed)
        paths.add (item.target.getFullPathName());

    auto* record = new juce::DynamicObject();
    record->setProperty ("version", version);
    record->setProperty ("paths", paths);

    const std::lock_guard<std::mutex> lock (registryMutex);
    auto registry = readRegistry();
    registry.getDynamicObject()->setProperty (productId, juce::var (record));
    return writeRegistry (registry);
}

void Installer::rollBack (const juce::Array<PlacedItem>& placed)
{
    for (int i = placed.size(); --i >= 0;)
    {
        const auto& item = placed.getReference (i);
        item.target.deleteRecursively (false);

        if (item.backup != juce::File())
            item.backup.moveFileTo (item.target);
    }
}

juce::String Installer::installArchive (const juce::String& productId, const juce::String& version,
                                        const juce::File& archive, const juce::String& expectedSha256,
                                        const juce::Array<InstallEntry>& entries,
                                        const ProgressCallback& progress) const
{
    if (auto invalid = checkDescription (entries); invalid.isNotEmpty())
        return invalid;

    report (progress, 0.82, TRANS ("Vérification"));

    const auto digest = sha256HexOfFile (archive);

    if (digest.isEmpty() || digest.compareIgnoreCase (expectedSha256) != 0)
        return TRANS ("Le fichier est corrompu (somme de contrôle différente). Rien n'a été installé.");

    report (progress, 0.88, TRANS ("Extraction"));

    downloadFolder.createDirectory();
    const FolderRemover extraction { makeExtractionFolder (productId) };
    extraction.folder.createDirectory();

    if (auto unreadable = unpackArchive (archive, extraction.folder); unreadable.isNotEmpty())
        return unreadable;

    report (progress, 0.94, TRANS ("Installation"));

    juce::Array<PlacedItem> placed;

    if (auto failure = placeItems (entries, extraction.folder, placed); failure.isNotEmpty())
        return failure;

    if (! recordInstall (productId, version, placed))
    {
        rollBack (placed);
        return TRANS ("Impossible d'enregistrer l'installation.");
    }

    for (const auto& item : placed)
        if (item.backup != juce::File())
            item.backup.deleteRecursively (false);

    report (progress, 1.0, TRANS ("Terminé"));
    return {};
}

} // namespace pellory
