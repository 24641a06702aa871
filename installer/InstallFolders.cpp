/*
 * Fills in the folder table in two ways: from the system's own locations, or with paths under one
 * given root. Both only build paths; neither creates a folder or checks that one exists.
 * Application data and documents are looked up the same way on each platform, while the plug-in,
 * application and download folders depend on it.
 */
#include "installer/InstallFolders.h"

namespace pellory
{
InstallFolders InstallFolders::forThisPlatform()
{
    using F = juce::File;
    InstallFolders f;
    const auto appData = F::getSpecialLocation (F::userApplicationDataDirectory);
    const auto documents = F::getSpecialLocation (F::userDocumentsDirectory);

#if JUCE_WINDOWS
    const auto programFiles = F::getSpecialLocation (F::globalApplicationsDirectory);
    f.vst3Folder = programFiles.getChildFile ("Common Files/VST3");
    f.appFolder = programFiles.getChildFile ("Quorvane");
    f.downloadFolder = F::getSpecialLocation (F::tempDirectory).getChildFile ("Quorvane/Downloads");
#else
    // Per-user folders: the hub does not run as administrator here.
    const auto home = F::getSpecialLocation (F::userHomeDirectory);
    f.vst3Folder = home.getChildFile (".vst3");
    f.appFolder = home.getChildFile ("Applications/Quorvane");

    // The per-user cache, not the shared temporary folder where another user could plant links.
    auto cacheHome = juce::SystemStats::getEnvironmentVariable ("XDG_CACHE_HOME", {});
    // An unset or relative XDG_CACHE_HOME falls back to .cache in the home folder, as juce::File
    // needs an absolute path: "/var/c" gives "/var/c/Quorvane/Downloads", while "c" is ignored.
    const auto cache = cacheHome.startsWith ("/") ? F (cacheHome) : home.getChildFile (".cache");
    f.downloadFolder = cache.getChildFile ("Quorvane/Downloads");
#endif

    f.reaktorFolder = documents.getChildFile ("Native Instruments/Reaktor 6/Ensembles");
    f.registryFile = appData.getChildFile ("Quorvane/Hub/installed.json");
    return f;
}

InstallFolders InstallFolders::underRoot (const juce::File& root)
{
    InstallFolders f;
    f.vst3Folder = root.getChildFile ("VST3");
    f.appFolder = root.getChildFile ("Applications");
    f.reaktorFolder = root.getChildFile ("Ensembles");
    f.downloadFolder = root.getChildFile ("Downloads");
    f.registryFile = root.getChildFile ("Hub/installed.json");
    return f;
}

} // namespace pellory
