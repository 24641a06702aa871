#include "installer/Installer.h"
#include "model/JsonWriter.h"
#include "installer/AtomicFile.h"
#include "installer/FileLock.h"
#include "installer/FileNames.h"
#include "installer/InstallJournal.h"
#include "installer/SafePaths.h"
#include "model/BoundedJson.h"
#include <set>

namespace pellory
{
namespace
{
constexpr juce::int64 maxJournalBytes = 1024 * 1024;

bool isThere (const juce::File& f)
{
    return f.exists() || f.isSymbolicLink();
}

void logProblem (const juce::String& text)
{
    juce::Logger::writeToLog ("Pellory: " + text);
}
} // namespace

juce::String Installer::undoneText (const juce::StringArray& notRestored) const
{
    return TRANS ("Impossible de remettre en place « ") + notRestored.joinIntoString (TRANS (" », « "))
           + TRANS (" » : l'ancienne version est restée à côté, avec l'extension .qvzold.");
}

bool Installer::writeJournal (Journal& journal) const
{
    juce::Array<juce::var> items;

    for (const auto& item : journal.items)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("target", item.target.getFullPathName());
        object->setProperty ("replaces", item.replaces);
        items.add (juce::var (object));
    }

    // Owned at once: the early return below must not leak it.
    const juce::var root (new juce::DynamicObject());
    root.getDynamicObject()->setProperty ("product", journal.productId);
    root.getDynamicObject()->setProperty ("version", journal.version);
    root.getDynamicObject()->setProperty ("items", items);

    const auto file = hubFolder().getChildFile (juce::String (Journal::prefix) + makeSingleFileName (journal.productId)
                                                + "." + journal.state);

    if (! ensureFolder (hubFolder())
        || ! replaceFileAtomically (file, toStandardJson (root, false)))
        return false;

    journal.file = file;
    return true;
}

bool Installer::moveJournal (Journal& journal, const juce::String& state) const
{
    const auto file = hubFolder().getChildFile (juce::String (Journal::prefix) + makeSingleFileName (journal.productId)
                                                + "." + state);

    if (! renameOver (journal.file, file))
        return false;

    journal.file = file;
    journal.state = state;
    return true;
}

bool Installer::readJournal (const juce::File& file, Journal& journal) const
{
    if (file.getSize() > maxJournalBytes)
        return false;

    const auto parsed = parseBoundedJson (file.loadFileAsString()).value_or (juce::var());
    const auto* items = parsed["items"].getArray();
    journal.productId = parsed["product"].isString() ? parsed["product"].toString() : juce::String();
    journal.version = parsed["version"].isString() ? parsed["version"].toString() : juce::String();
    journal.state = file.getFileExtension().substring (1);
    journal.file = file;

    if (journal.productId.isEmpty() || items == nullptr
        || file.getFileNameWithoutExtension() != Journal::prefix + makeSingleFileName (journal.productId))
        return false;

    for (const auto& item : *items)
    {
        const auto target = fileFromRecordedPath (item["target"].toString());

        // Only items directly inside a managed folder, as an install places them.
        if (! item["target"].isString() || ! item["replaces"].isBool() || ! isManagedItem (target))
            return false;

        journal.items.push_back ({ target, (bool) item["replaces"] });
    }

    return true;
}

juce::StringArray Installer::undo (Journal& journal) const
{
    juce::StringArray notRestored;
    const bool moved = journal.state != "staging";
    stagedManifestOf (journal.productId).deleteFile();

    for (auto it = journal.items.rbegin(); it != journal.items.rend(); ++it)
    {
        const auto& target = it->target;
        const auto backup = Journal::backupOf (target);
        Journal::stagingOf (target).deleteRecursively (false);

        if (! moved)
            continue;

        if (isThere (backup))
        {
            if ((isThere (target) && ! target.deleteRecursively (false)) || ! renameTo (backup, target))
                notRestored.add (target.getFileName());
        }
        else if (! it->replaces && isThere (target) && ! target.deleteRecursively (false))
        {
            notRestored.add (target.getFileName());
        }
    }

    if (notRestored.isEmpty())
    {
        journal.file.deleteFile();
        return notRestored;
    }

    // Kept, so that the next start tries again.
    moveJournal (journal, "rollback");
    logProblem (journal.productId + ": " + undoneText (notRestored));
    return notRestored;
}

juce::String Installer::finish (Journal& journal) const
{
    juce::Array<juce::var> paths;

    for (const auto& item : journal.items)
        paths.add (item.target.getFullPathName());

    const auto failure = updateRegistry ([&] (juce::DynamicObject& registry) {
        auto* record = new juce::DynamicObject();
        record->setProperty ("version", journal.version);
        record->setProperty ("paths", paths);
        registry.setProperty (journal.productId, juce::var (record));
    }, TRANS ("Impossible d'enregistrer l'installation."));

    if (failure.isNotEmpty())
        return failure;

    step ("registry");

    // After the record: a manifest never describes files that no record names. One that
    // cannot take its place leaves the old one, which the record's version then sets aside.
    if (const auto staged = stagedManifestOf (journal.productId); staged.existsAsFile())
    {
        if (! renameOver (staged, manifestFileOf (journal.productId)))
            logProblem (journal.productId + ": the list of installed files could not be kept");

        step ("manifest");
    }

    for (const auto& item : journal.items)
        Journal::backupOf (item.target).deleteRecursively (false);

    journal.file.deleteFile();
    step ("done");
    return {};
}

Installer::Problem Installer::recoverProduct (const juce::String& safeId) const
{
    juce::Array<juce::File> files;

    for (const auto& state : Journal::states())
        if (auto f = hubFolder().getChildFile (Journal::prefix + safeId + "." + state); f.existsAsFile())
            files.add (f);

    if (files.isEmpty())
        return {};

    FileLock lock (productLockFile (safeId));

    if (! lock.tryLock (0))
        return {}; // a live job, maybe in another hub, owns it

    Problem problem;

    for (const auto& file : files)
    {
        Journal journal;

        if (! readJournal (file, journal))
        {
            // Not something this program wrote: kept for inspection, never acted on.
            logProblem ("unusable journal " + file.getFullPathName());
            file.moveFileTo (file.withFileExtension (file.getFileExtension() + ".damaged"));
            continue;
        }

        if (journal.state == "placed")
        {
            if (const auto failure = finish (journal); failure.isNotEmpty())
                problem = { journal.productId, failure };
        }
        else if (const auto notRestored = undo (journal); ! notRestored.isEmpty())
        {
            problem = { journal.productId, undoneText (notRestored) };
        }
    }

    return problem;
}

std::vector<Installer::Problem> Installer::recover() const
{
    std::set<juce::String> safeIds;

    for (const auto& file : hubFolder().findChildFiles (juce::File::findFiles, false, juce::String (Journal::prefix) + "*"))
        if (Journal::states().contains (file.getFileExtension().substring (1)))
            safeIds.insert (file.getFileNameWithoutExtension().substring ((int) strlen (Journal::prefix)));

    std::vector<Problem> problems;

    for (const auto& safeId : safeIds)
        if (auto problem = recoverProduct (safeId); problem.text.isNotEmpty())
            problems.push_back (problem);

    removeLeftovers();
    return problems;
}

void Installer::removeLeftovers() const
{
    // First what is there, then which jobs live: a live job locks its product before it
    // creates anything, so whatever was there before the look at the locks is known to them.
    juce::Array<juce::File> inFolders, inDownloads, temporaries;

    for (auto* folder : { &vst3Folder, &auFolder, &appFolder, &reaktorFolder })
        if (*folder != juce::File() && folder->isDirectory())
            for (const auto& f : folder->findChildFiles (juce::File::findFilesAndDirectories, false))
            {
                const auto name = f.getFileName();

                if (name.endsWith (".qvzold") || (name.startsWithChar ('.') && name.endsWith (".qvznew")))
                    inFolders.add (f);
            }

    // A download cut by quitting stays for its product's next install to continue, for a week.
    const auto keptSince = juce::Time::getCurrentTime() - juce::RelativeTime::days (7);

    if (downloadFolder.isDirectory())
        for (const auto& f : downloadFolder.findChildFiles (juce::File::findFilesAndDirectories, false))
            if (f.isDirectory() || f.getFileName().endsWith (".zip")
                || (f.getFileName().endsWith (".part") && (f.getSize() == 0 || f.getLastModificationTime() < keptSince)))
                inDownloads.add (f);

    for (const auto& f : hubFolder().findChildFiles (juce::File::findFiles, false, ".*.tmp"))
        temporaries.add (f);

    juce::StringArray live;
    std::set<juce::File> kept;

    for (const auto& lockFile : lockFolder().findChildFiles (juce::File::findFiles, false, "product-*.lock"))
    {
        FileLock probe (lockFile);

        if (probe.tryLock (0))
            continue;

        const auto safeId = lockFile.getFileNameWithoutExtension().substring (8);
        live.add (safeId);

        for (const auto& state : Journal::states())
        {
            Journal journal;

            if (readJournal (hubFolder().getChildFile (Journal::prefix + safeId + "." + state), journal))
                for (const auto& item : journal.items)
                {
                    kept.insert (Journal::stagingOf (item.target));
                    kept.insert (Journal::backupOf (item.target));
                }
        }
    }

    for (const auto& f : inFolders)
    {
        if (kept.count (f) != 0 || ! isThere (f))
            continue;

        const auto name = f.getFileName();

        if (name.endsWith (".qvzold"))
        {
            // An old item set aside by a run that kept no journal: back in its place if that is empty.
            const auto target = f.getSiblingFile (name.dropLastCharacters (7));

            if (isThere (target) ? f.deleteRecursively (false) : renameTo (f, target))
                continue;
        }
        else if (f.deleteRecursively (false))
        {
            continue;
        }

        logProblem ("could not remove " + f.getFullPathName());
    }

    for (const auto& f : inDownloads)
    {
        bool ofLiveJob = false;

        for (const auto& safeId : live)
            ofLiveJob = ofLiveJob || f.getFileName().startsWith (safeId + "-");

        if (! ofLiveJob)
            f.deleteRecursively (false);
    }

    if (temporaries.isEmpty())
        return;

    // Temporary files of writers that died: the registry's under its lock, the others once old.
    FileLock registryLock (lockFolder().getChildFile ("registry.lock"));
    const bool registryQuiet = registryLock.tryLock (0);
    const auto longAgo = juce::Time::getCurrentTime() - juce::RelativeTime::minutes (10);

    for (const auto& f : temporaries)
        if ((registryQuiet && isTemporarySiblingOf (f, registryFile)) || f.getLastModificationTime() < longAgo)
            f.deleteFile();
}

} // namespace pellory
