#include "installer/Installer.h"
#include "text/Translate.h"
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

/** A part no install will continue: empty, or not written for a week. */
bool isStalePart (const juce::File& part, juce::Time keptSince)
{
    return part.getSize() == 0 || part.getLastModificationTime() < keptSince;
}

/** The part a size or range note goes with, or the part itself. */
juce::String partNameOf (const juce::String& name)
{
    if (name.endsWith (".part.size"))
        return name.dropLastCharacters (5);

    return name.endsWith (".part.ranges") ? name.dropLastCharacters (7) : name;
}

/** What of the download folder no later install uses: folders, whole archives (a process that
    died installing them), stale parts and the size and range notes of parts that are not kept, temporary
    files of writers that died. */
bool isDownloadLeftover (const juce::File& f, juce::Time keptSince, juce::Time longAgo)
{
    const auto name = f.getFileName();

    if (f.isDirectory() || name.endsWith (".zip"))
        return true;

    if (name.endsWith (".part") || name.endsWith (".part.size") || name.endsWith (".part.ranges"))
    {
        const auto part = f.getSiblingFile (partNameOf (name));
        return ! part.existsAsFile() || isStalePart (part, keptSince);
    }

    return name.startsWithChar ('.') && name.endsWith (".tmp") && f.getLastModificationTime() < longAgo;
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

Outcome Installer::finish (Journal& journal) const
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

    if (failure.hasFailed())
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
    return Outcome::done();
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
            if (const auto failure = finish (journal); failure.hasFailed())
                problem = { journal.productId, failure.getText() };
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

    // A download cut by quitting or by the network stays for its product's next install to
    // continue, for a week. The catalogue is not known yet: which versions are still offered
    // is looked at once it comes (pruneKeptParts).
    const auto now = juce::Time::getCurrentTime();
    const auto keptSince = now - juce::RelativeTime::days (keptPartDays);

    if (downloadFolder.isDirectory())
        for (const auto& f : downloadFolder.findChildFiles (juce::File::findFilesAndDirectories, false))
            if (isDownloadLeftover (f, keptSince, now - juce::RelativeTime::minutes (10)))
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

void Installer::pruneKeptParts (const std::map<juce::String, juce::String>& offered) const
{
    if (! downloadFolder.isDirectory())
        return;

    std::set<juce::String> wanted;

    for (const auto& [id, version] : offered)
        wanted.insert (partFileFor (id, version).getFileName());

    const auto keptSince = juce::Time::getCurrentTime() - juce::RelativeTime::days (keptPartDays);
    juce::Array<juce::File> going;

    for (const auto& f : downloadFolder.findChildFiles (juce::File::findFiles, false, "*.part;*.part.size;*.part.ranges"))
    {
        const auto partName = partNameOf (f.getFileName());
        const auto part = f.getSiblingFile (partName);

        if (wanted.count (partName) == 0 || ! part.existsAsFile() || isStalePart (part, keptSince))
            going.add (f);
    }

    if (going.isEmpty())
        return;

    // A name does not tell which product it is of ("a-b-1.0.part": "a" at "b-1.0" or "a-b" at
    // "1.0"): every product it may be of is locked while it goes, so that no job of any hub
    // continues it meanwhile; a job that holds one of them keeps it.
    std::set<juce::String> safeIds;

    for (const auto& entry : offered)
        safeIds.insert (makeSingleFileName (entry.first));

    for (const auto& lockFile : lockFolder().findChildFiles (juce::File::findFiles, false, "product-*.lock"))
        safeIds.insert (lockFile.getFileNameWithoutExtension().substring (8));

    for (const auto& f : going)
    {
        std::vector<std::unique_ptr<FileLock>> held;
        bool free = true;

        for (const auto& safeId : safeIds)
        {
            if (! f.getFileName().startsWith (safeId + "-"))
                continue;

            held.push_back (std::make_unique<FileLock> (productLockFile (safeId)));

            if (! held.back()->tryLock (0) && ! held.back()->couldNotOpen())
            {
                free = false;
                break;
            }
        }

        if (free && ! f.deleteFile())
            logProblem ("could not remove " + f.getFullPathName());
    }
}

} // namespace pellory
