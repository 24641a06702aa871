#include "Installer.h"

Installer::Installer() : Installer (InstallFolders::forThisPlatform()) {}

Installer::Installer (const InstallFolders& f)
    : vst3Folder (f.vst3Folder), auFolder (f.auFolder), appFolder (f.appFolder),
      reaktorFolder (f.reaktorFolder), downloadFolder (f.downloadFolder), registryFile (f.registryFile)
{
}

juce::File Installer::folderForKind (const juce::String&) const { return {}; }
bool Installer::isInsideManagedFolder (const juce::File&) const { return false; }
juce::var Installer::readRegistry() const { return new juce::DynamicObject(); }
bool Installer::writeRegistry (const juce::var&) const { return false; }
juce::String Installer::getInstalledVersion (const juce::String&) const { return {}; }
juce::File Installer::getFirstInstalledPath (const juce::String&) const { return {}; }
juce::Array<juce::File> Installer::getTargetFolders() const { return {}; }

juce::String Installer::downloadAndInstall (const juce::String&, const juce::String&, const juce::URL&,
                                            juce::int64, const juce::String&, const juce::Array<InstallEntry>&,
                                            const ProgressCallback&, const std::atomic<bool>*) const
{
    return {};
}

juce::String Installer::installArchive (const juce::String&, const juce::String&, const juce::File&,
                                        const juce::String&, const juce::Array<InstallEntry>&,
                                        const ProgressCallback&) const
{
    return {};
}

juce::String Installer::uninstall (const juce::String&) const { return {}; }
