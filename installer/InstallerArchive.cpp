/*
 * Installs a product from a zip archive so that a failure or cancel can be rolled back.
 * beginInstall() checks the entries and takes the product's lock, stage() writes a journal and
 * unpacks each item beside its target, and place() flushes those copies, renames them into place
 * and records the result. They share one Staged, which carries the lock, the journal, the manifest
 * and the flag telling whether there is anything to undo. installArchive() runs them in that
 * order; an arriving download calls them itself, with stage() on a second thread. Once the journal
 * is written, failures go through failStaged().
 */
#include "installer/Installer.h"
#include "text/Translate.h"
#include "installer/AtomicFile.h"
#include "installer/CheckedZip.h"
#include "installer/FileDigest.h"
#include "installer/FileLock.h"
#include "installer/FileNames.h"
#include "installer/InstallJournal.h"
#include "installer/SafePaths.h"
#include <map>
#include <string>
#include <unordered_set>

#if JUCE_WINDOWS
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace pellory
{
namespace
{
void report (const ProgressCallback& progress, double fraction, const juce::String& step)
{
    // Progress is optional: calling an empty std::function would throw.
    if (progress)
        progress (fraction, step);
}

// Climbs until something exists: /a/b/c gives /a when only /a is there. The root is its own
// parent, which ends the loop, so the result may still not exist when the root itself is missing.
juce::File nearestExisting (juce::File f)
{
    while (! f.exists() && f.getParentDirectory() != f)
        f = f.getParentDirectory();

    return f;
}

/** Which file system a folder (or the nearest folder above it that exists) lives on. */
juce::String volumeOf (const juce::File& folder)
{
    // The folder may not be created yet, and the file system can only be asked about a path that
    // exists.
    const auto existing = nearestExisting (folder);
#if JUCE_WINDOWS
    wchar_t root[MAX_PATH + 1] = {};

    // A volume mounted in a folder gives its own root here, not the drive letter it hangs under.
    // Upper case makes two spellings of one root the same key.
    if (GetVolumePathNameW (existing.getFullPathName().toWideCharPointer(), root, MAX_PATH) != 0)
        return juce::String (root).toUpperCase();

    // Falls back to the drive, such as "C:\".
    return existing.getFullPathName().substring (0, 3).toUpperCase();
#else
    struct stat info {};
    // Folders on one file system share st_dev. If stat() fails, the path itself serves as the key.
    return ::stat (existing.getFullPathName().toRawUTF8(), &info) == 0 ? juce::String ((juce::int64) info.st_dev)
                                                                       : existing.getFullPathName();
#endif
}

juce::String writeFailedText()
{
    return TRANS ("L'écriture sur le disque a échoué (disque plein ?). Rien n'a été installé.");
}

juce::String cancelledText()
{
    return TRANS ("Annulé.");
}

juce::String corruptText()
{
    return TRANS ("Le fichier est corrompu (somme de contrôle différente). Rien n'a été installé.");
}

} // namespace

// An unknown size (zero or less) passes. Otherwise 1 MiB must stay free: 5,000,000 bytes need
// 6,048,576.
bool Installer::hasRoomToDownload (juce::int64 archiveBytes) const
{
    // Compared by subtraction: a size near the largest number overflowed an addition and passed.
    const auto free = nearestExisting (downloadFolder).getBytesFreeOnVolume();
    return archiveBytes <= 0 || (free >= archiveBytes && free - archiveBytes >= (1 << 20));
}

// Runs before the lock and the journal, so a refusal here leaves nothing to undo. One bad entry
// refuses the whole list.
Outcome Installer::checkDescription (const juce::Array<InstallEntry>& entries, const std::atomic<bool>* cancelFlag) const
{
    const auto invalid = Outcome::failed (TRANS ("Description d'installation invalide."));
    std::unordered_set<std::string> targets;
    int sinceLook = 0;

    for (const auto& entry : entries)
    {
        // The flag is looked at on every 1024th entry, so a shorter list is checked to its end
        // even after a cancel.
        if (++sinceLook == 1024)
        {
            sinceLook = 0;

            if (cancelFlag != nullptr && cancelFlag->load())
                return Outcome::failed (cancelledText());
        }

        // A kind without a folder gives an empty File, refused below.
        const auto folder = folderForKind (entry.to);
        const auto name = itemNameOf (entry.path);

        // The hub's own suffixes mark what it removes at the next start.
        if (! isSafeRelativePath (entry.path) || folder == juce::File() || name.isEmpty()
            || name.endsWithIgnoreCase (".qvzold") || name.endsWithIgnoreCase (".qvznew"))
            return invalid;

        if (isTooLongForAName (name))
            return Outcome::failed (nameTooLongText (name));

        // Two items landing on one target would replace each other and break the roll back.
        // The name is one plain component here, so folder and name are the target.
        auto target = folder.getFullPathName() + juce::File::getSeparatorString() + name;

        // Where case does not count, "Synth.vst3" and "synth.vst3" are one target and must collide
        // in the set.
        if (! juce::File::areFileNamesCaseSensitive())
            target = target.toLowerCase();

        if (! targets.insert (target.toStdString()).second)
            return invalid;
    }

    return Outcome::done();
}

// On success the lock stays in `staged`, so the caller must keep that object alive through stage()
// and place().
Outcome Installer::beginInstall (const juce::String& productId, const juce::Array<InstallEntry>& entries,
                                 const std::atomic<bool>* cancelFlag, Staged& staged) const
{
    if (auto invalid = checkDescription (entries, cancelFlag); invalid.hasFailed())
        return invalid;

    staged.productId = productId;
    staged.lock = lockProduct (productId);

    if (staged.lock == nullptr)
        return Outcome::failed (busyText());

    return Outcome::done();
}

// Returns the names that could not be put back; an empty list means there is nothing left to
// repair.
juce::StringArray Installer::undoStaged (Staged& staged) const
{
    if (! staged.journalWritten)
        return {};

    // Cleared first, so that a second call does not undo the same journal again.
    staged.journalWritten = false;
    return undo (staged.journal);
}

// Rolls back, then adds a second line to the text only when some old item could not be restored.
Outcome Installer::failStaged (Staged& staged, const juce::String& text) const
{
    const auto notRestored = undoStaged (staged);
    return Outcome::failed (notRestored.isEmpty() ? text : text + "\n" + undoneText (notRestored));
}

// Needs a `staged` that beginInstall() accepted. Failures before the journal is written return
// plainly; later ones go through failStaged(). On success the targets are still untouched and the
// journal says "staging".
Outcome Installer::stage (const CheckedZip& zip, const juce::String& version, const juce::Array<InstallEntry>& entries,
                          const std::atomic<bool>* cancelFlag, Staged& staged) const
{
    const auto cancelled = [cancelFlag] { return cancelFlag != nullptr && cancelFlag->load(); };
    const auto& productId = staged.productId;

    if (cancelled())
        return Outcome::failed (cancelledText());

    if (! zip.isUsable())
        return Outcome::failed (TRANS ("L'archive est illisible."));

    auto& journal = staged.journal;
    journal.productId = productId;
    journal.version = version;
    // Filled in step with journal.items: index i means the same item in `entries`, `found` and the
    // journal.
    std::vector<CheckedZip::Item> found;
    std::map<juce::String, std::pair<juce::int64, juce::File>> needed; // per file system: bytes, a folder on it

    for (const auto& entry : entries)
    {
        auto item = zip.find (entry.path);

        if (! item.found)
            return Outcome::failed (TRANS ("L'archive ne contient pas « ") + entry.path + TRANS (" »."));

        const auto folder = folderForKind (entry.to);
        const auto target = folder.getChildFile (itemNameOf (entry.path));
        // Each file takes at least a block, and folders their own.
        auto& need = needed[volumeOf (folder)];
        // Bounded so that no declared size, however large, wraps the sum round.
        need.first = juce::jmin<juce::int64> ((juce::int64) 1 << 61, need.first + item.declaredBytes + 4096 * (juce::int64) item.entries.size());
        // Any folder on the volume will do, as it only serves to ask for the free space.
        need.second = folder;
        // A link whose destination is gone does not count as existing, hence the second test.
        // undo() relies on this flag when it finds no backup: false lets it delete the target as
        // this job's own, true makes it leave the old item alone.
        journal.items.push_back ({ target, target.exists() || target.isSymbolicLink() });
        found.push_back (std::move (item));
    }

    // Summed per volume, since folders on one disk draw on the same free space. An item of 10,000
    // declared bytes in 3 entries counts 10,000 + 3 x 4096 = 22,288; with the spare MiB, 1,070,864
    // bytes must be free.
    for (const auto& volume : needed)
        if (nearestExisting (volume.second.second).getBytesFreeOnVolume() < volume.second.first + (1 << 20))
            return Outcome::failed (TRANS ("Pas assez de place sur le disque pour installer ce produit. Rien n'a été installé."));

    // A registry that cannot be read is never written over: refuse before anything moves.
    if (juce::var registry; ! readRegistry (registry))
        return Outcome::failed (TRANS ("Le registre des installations (installed.json) ne peut pas être lu : rien n'a été modifié."));

    for (const auto& item : journal.items)
    {
        const auto folder = item.target.getParentDirectory();

        if (! ensureFolder (folder))
            return Outcome::failed (TRANS ("Impossible d'installer « ") + item.target.getFileName()
                                    + TRANS (" » dans ") + folder.getFullPathName() + ".");

        // Leftovers of an earlier run that no journal names any more.
        Journal::stagingOf (item.target).deleteRecursively (false);
        // A stale backup would mislead undo(), which puts back whatever backup it finds in place
        // of the target.
        Journal::backupOf (item.target).deleteRecursively (false);
    }

    // The state becomes the journal's file extension. "staging" tells undo() to delete the
    // unpacked copies and leave the targets alone.
    journal.state = "staging";

    // On disk before the first unpack, so that recovery can find the copies of a run that died.
    if (! writeJournal (journal))
        return Outcome::failed (TRANS ("Impossible d'enregistrer l'installation."));

    staged.journalWritten = true;
    step ("journal");

    staged.manifest = InstallManifest { productId, version, {} };

    for (size_t i = 0; i < journal.items.size(); ++i)
    {
        if (cancelled())
            return failStaged (staged, cancelledText());

        const auto& entry = entries.getReference ((int) i);
        const auto staging = Journal::stagingOf (journal.items[i].target);
        juce::String tooLong;
        // Added before unpacking, which fills this item's file list through the pointer passed
        // below.
        staged.manifest.items.push_back ({ journal.items[i].target, {} });
        const auto outcome = zip.unpack (entry.path, found[i], staging, cancelFlag, &tooLong, &staged.manifest.items.back().files);

        if (outcome == CheckedZip::Outcome::cancelled)
            return failStaged (staged, cancelledText());

        if (outcome == CheckedZip::Outcome::nameTooLong)
            return failStaged (staged, nameTooLongText (tooLong));

        // Looked at before the remaining results, so that a cancel during unpacking is not
        // reported as a full disk or a damaged archive.
        if (cancelled())
            return failStaged (staged, cancelledText());

        if (outcome == CheckedZip::Outcome::writeFailed)
            return failStaged (staged, writeFailedText());

        if (outcome == CheckedZip::Outcome::damaged)
            return failStaged (staged, TRANS ("L'archive est endommagée (taille ou somme de contrôle d'un fichier). Rien n'a été installé."));
    }

    return Outcome::done();
}

// Needs a successful stage(). The journal goes from "staging" to "placing" to "placed": a process
// that dies in the first two is rolled back by recoverProduct(), one that dies in the last is
// finished.
Outcome Installer::place (Staged& staged, const ProgressCallback& progress, const std::atomic<bool>* cancelFlag) const
{
    const auto cancelled = [cancelFlag] { return cancelFlag != nullptr && cancelFlag->load(); };
    auto& journal = staged.journal;

    // Everything unpacked reaches the disk before any of it is put in place. Flushed together
    // after the last write, the files share journal commits instead of waiting for one each.
    for (const auto& item : journal.items)
        if (! flushTree (Journal::stagingOf (item.target), cancelFlag))
            return failStaged (staged, cancelled() ? cancelledText() : writeFailedText());

    // What was placed goes beside the journal; it takes the manifest's place with the record.
    if (const auto json = staged.manifest.toJson(); ! ensureFolder (stagedManifestOf (staged.productId).getParentDirectory())
                                                    || ! writeFileChecked (stagedManifestOf (staged.productId), json.toRawUTF8(), json.getNumBytesAsUTF8()))
        return failStaged (staged, writeFailedText());

    // The last moment a cancel undoes everything: from here the items move into place.
    if (cancelled())
        return failStaged (staged, cancelledText());

    step ("unpacked");
    report (progress, 0.94, TRANS ("Installation"));

    // Recorded before the first rename: under "staging", undo() would not touch the targets and
    // would leave moved items where they are.
    if (! moveJournal (journal, "placing"))
        return failStaged (staged, writeFailedText());

    for (size_t i = 0; i < journal.items.size(); ++i)
    {
        const auto& item = journal.items[i];
        const auto folder = item.target.getParentDirectory();
        const auto n = juce::String ((int) i);

        if (item.replaces)
        {
            // The old item is set aside, not deleted. If the next rename fails or the process dies
            // between the two, undo() finds the backup and renames it back.
            if (! renameTo (item.target, Journal::backupOf (item.target)))
                return failStaged (staged, TRANS ("Impossible de remplacer « ") + item.target.getFileName()
                                               + TRANS (" » (droits insuffisants ?)."));

            step ("aside-" + n);
        }

        if (! renameTo (Journal::stagingOf (item.target), item.target))
            return failStaged (staged, TRANS ("Impossible d'installer « ") + item.target.getFileName()
                                           + TRANS (" » dans ") + folder.getFullPathName() + ".");

        step ("placed-" + n);
    }

    // The turning point: from here recovery completes the install instead of undoing it.
    if (! moveJournal (journal, "placed"))
        return failStaged (staged, writeFailedText());

    // finish() fails only at the registry, before it deletes any backup, so a roll back still has
    // the old items.
    if (const auto failure = finish (journal); failure.hasFailed())
    {
        // Leaves "placed" before undoing; otherwise a crash half way through would make recovery
        // finish an install that is partly rolled back.
        moveJournal (journal, "rollback");
        return failStaged (staged, failure.getText());
    }

    // The backups and the journal are dealt with, so no later undoStaged() may act on this job.
    staged.journalWritten = false;
    report (progress, 1.0, TRANS ("Terminé"));
    return Outcome::done();
}

// `knownDigest` spares reading the archive again when the download already computed its sum;
// empty, the file is hashed here. The archive itself is left for the caller to delete.
Outcome Installer::installArchive (const juce::String& productId, const juce::String& version,
                                   const juce::File& archive, const juce::String& expectedSha256,
                                   const juce::Array<InstallEntry>& entries,
                                   const ProgressCallback& progress,
                                   const juce::String& knownDigest,
                                   const std::atomic<bool>* cancelFlag) const
{
    const auto cancelled = [cancelFlag] { return cancelFlag != nullptr && cancelFlag->load(); };
    Staged staged;

    if (auto refused = beginInstall (productId, entries, cancelFlag, staged); refused.hasFailed())
        return refused;

    step ("downloaded");
    // Downloading reports up to 0.8, so these fixed steps (0.82, 0.88, 0.94, 1.0) carry the same
    // bar forward.
    report (progress, 0.82, TRANS ("Vérification"));

    const auto digest = knownDigest.isNotEmpty() ? knownDigest : sha256HexOfFile (archive);

    // An empty digest is refused on its own, or it would match an empty expected sum. Hex digits
    // may come in either case.
    if (digest.isEmpty() || digest.compareIgnoreCase (expectedSha256) != 0)
        return Outcome::failed (corruptText());

    if (cancelled())
        return Outcome::failed (cancelledText());

    report (progress, 0.88, TRANS ("Extraction"));

    // A job of this product that died half way is put right before a new one starts.
    if (const auto problem = recoverProduct (makeSingleFileName (productId)); problem.text.isNotEmpty())
        return Outcome::failed (problem.text);

    {
        // The block closes the archive before place(), which works only from the unpacked copies.
        const CheckedZip zip (archive);

        if (auto unpacked = stage (zip, version, entries, cancelFlag, staged); unpacked.hasFailed())
            return unpacked;
    }

    return place (staged, progress, cancelFlag);
}

} // namespace pellory
