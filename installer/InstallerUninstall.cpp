/*
 * Removes an installed product: its files, its registry entry, then its manifest. The registry
 * supplies the recorded paths, and each must pass isSafeToDelete() before anything is deleted. The
 * product's lock is taken first and held to the end, and a half-finished install is recovered
 * before the registry is read. The registry entry goes only once no deletion has failed, so a
 * failed uninstall can be run again.
 */
#include "installer/Installer.h"
#include "text/Translate.h"
#include "installer/FileLock.h"
#include "installer/FileNames.h"
#include "installer/SafePaths.h"

namespace pellory
{
bool Installer::isSafeToDelete (const juce::File& item) const
{
    if (! isInsideManagedFolder (item))
        return false;

    // A hand-edited record could name something beyond a link planted inside a folder.
    for (auto* folder : { &vst3Folder, &auFolder, &appFolder, &reaktorFolder })
        if (*folder != juce::File() && item.isAChildOf (*folder) && leadsThroughLink (item, *folder))
            return false;

    return true;
}

Outcome Installer::uninstall (const juce::String& productId) const
{
    const auto lock = lockProduct (productId);

    if (lock == nullptr)
        return Outcome::failed (busyText());

    // An install of this product that died half way is put right first.
    if (const auto problem = recoverProduct (makeSingleFileName (productId)); problem.text.isNotEmpty())
        return Outcome::failed (problem.text);

    juce::var registry;

    if (! readRegistry (registry))
        return Outcome::failed (TRANS ("Le registre des installations (installed.json) ne peut pas être lu : rien n'a été modifié."));

    const auto record = recordIn (registry, productId);

    if (record.getDynamicObject() == nullptr) // an array is no record either
        return Outcome::failed (TRANS ("Ce produit n'a pas été installé par Pellory."));

    // Paths that other products also record are kept. If A and B both list X, removing A leaves X;
    // removing B later deletes it, since A's record is gone by then.
    juce::StringArray sharedPaths;

    for (const auto& property : registry.getDynamicObject()->getProperties())
    {
        if (property.name.toString() == productId)
            continue;

        if (const auto* paths = property.value["paths"].getArray())
            for (const auto& path : *paths)
                if (const auto file = fileFromRecordedPath (path.toString()); file != juce::File())
                    sharedPaths.add (file.getFullPathName());
    }

    juce::StringArray failedNames;

    if (const auto* paths = record["paths"].getArray())
    {
        for (const auto& path : *paths)
        {
            const auto item = fileFromRecordedPath (path.toString());

            // A refused path is skipped without counting as a failure, so it does not keep the
            // record from being removed.
            if (! isSafeToDelete (item))
                continue;

            // A link whose target is gone can report exists() as false, hence the second test.
            // Items already missing are passed over, which lets a repeated uninstall finish.
            if (sharedPaths.contains (item.getFullPathName()) || ! (item.exists() || item.isSymbolicLink()))
                continue;

            // False means links are not followed. A failure is noted and the loop goes on to the
            // remaining paths.
            if (! item.deleteRecursively (false))
            {
                failedNames.add (item.getFileName());
                juce::Logger::writeToLog ("Pellory: could not remove " + item.getFullPathName());
            }
        }
    }

    if (! failedNames.isEmpty())
        return Outcome::failed (TRANS ("Impossible de supprimer « ") + failedNames.joinIntoString (TRANS (" », « "))
                                + TRANS (" » (le plugin est peut-être ouvert dans un logiciel)."));

    const auto outcome = updateRegistry ([&] (juce::DynamicObject& current) { current.removeProperty (productId); },
                                         TRANS ("Impossible de mettre à jour le registre."));

    if (outcome.wasDone())
        manifestFileOf (productId).deleteFile();

    return outcome;
}

} // namespace pellory
