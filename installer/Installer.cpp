#include "installer/Installer.h"
#include "installer/AtomicFile.h"
#include "installer/SafePaths.h"

namespace pellory
{
Installer::Installer() : Installer (InstallFolders::forThisPlatform()) {}

Installer::Installer (const InstallFolders& f)
    : vst3Folder (f.vst3Folder), auFolder (f.auFolder), appFolder (f.appFolder),
      reaktorFolder (f.reaktorFolder), downloadFolder (f.downloadFolder), registryFile (f.registryFile)
{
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
    if (kind == "vst3")    return vst3Folder;
    if (kind == "au")      return auFolder;
    if (kind == "app")     return appFolder;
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

juce::var Installer::readRegistry() const
{
    auto parsed = juce::JSON::parse (registryFile.loadFileAsString());

    if (parsed.getDynamicObject() != nullptr)
        return parsed;

    return new juce::DynamicObject();
}

bool Installer::keepDamagedRegistry() const
{
    if (! registryFile.existsAsFile())
        return true;

    const auto text = registryFile.loadFileAsString();

    if (text.trim().isEmpty() || juce::JSON::parse (text).getDynamicObject() != nullptr)
        return true;

    // Whatever was there (a hand edit gone wrong, usually) stays within reach for repair.
    return registryFile.copyFileTo (registryFile.getSiblingFile (registryFile.getFileName() + ".damaged"));
}

bool Installer::writeRegistry (const juce::var& registry) const
{
    registryFile.getParentDirectory().createDirectory();

    if (! keepDamagedRegistry())
        return false;

    return replaceFileAtomically (registryFile, juce::JSON::toString (registry, false, 15));
}

juce::String Installer::getInstalledVersion (const juce::String& productId) const
{
    return recordIn (readRegistry(), productId)["version"].toString();
}

juce::File Installer::getFirstInstalledPath (const juce::String& productId) const
{
    const auto record = recordIn (readRegistry(), productId);
    const auto* paths = record["paths"].getArray();

    if (paths == nullptr || paths->isEmpty())
        return {};

    return fileFromRecordedPath (paths->getReference (0).toString());
}

juce::Array<juce::File> Installer::getTargetFolders() const
{
    juce::Array<juce::File> folders;

    for (auto* folder : { &vst3Folder, &auFolder, &appFolder })
        if (*folder != juce::File())
            folders.add (*folder);

    return folders;
}

} // namespace pellory
