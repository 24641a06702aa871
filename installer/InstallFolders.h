#pragma once

#include <juce_core/juce_core.h>

namespace pellory
{
/** Where the installer puts things. forThisPlatform() is the one platform table. */
struct InstallFolders
{
    juce::File vst3Folder;
    juce::File auFolder;
    juce::File appFolder;
    juce::File reaktorFolder;
    juce::File downloadFolder;
    juce::File registryFile;

    static InstallFolders forThisPlatform();

    /** Every folder inside one root, for tests and the demo. */
    static InstallFolders underRoot (const juce::File& root);
};

} // namespace pellory
