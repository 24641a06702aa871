#include "installer/Installer.h"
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

juce::String Installer::uninstall (const juce::String& productId) const
{
    const std::lock_guard<std::mutex> lock (registryMutex);
    auto registry = readRegistry();
    const auto record = recordIn (registry, productId);

    if (record.getDynamicObject() == nullptr) // an array is no record either
        return TRANS ("Ce produit n'a pas été installé par Pellory.");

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

    juce::String failedName;

    if (const auto* paths = record["paths"].getArray())
    {
        for (const auto& path : *paths)
        {
            const auto item = fileFromRecordedPath (path.toString());

            if (! isSafeToDelete (item))
                continue;

            if (sharedPaths.contains (item.getFullPathName()) || ! item.exists())
                continue;

            if (! item.deleteRecursively (false))
                failedName = item.getFileName();
        }
    }

    if (failedName.isNotEmpty())
        return TRANS ("Impossible de supprimer « ") + failedName
             + TRANS (" » (le plugin est peut-être ouvert dans un logiciel).");

    registry.getDynamicObject()->removeProperty (productId);

    if (! writeRegistry (registry))
        return TRANS ("Impossible de mettre à jour le registre.");

    return {};
}

} // namespace pellory
