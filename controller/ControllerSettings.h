#pragma once

#include "installer/InstallFolders.h"
#include "server/ApiClient.h"

namespace pellory
{
/** What a Controller is built from. The application uses fromEnvironment(); tests pass
    their own base URL, folders or transport. */
struct ControllerSettings
{
    juce::String baseUrl;
    Transport transport; // empty: the default transport over juce::URL
    InstallFolders folders;
    juce::File hubFolder; // holds catalog.cache.json and news.seen
    juce::File logFile; // empty: no log file of the hub's own
    std::function<void (const juce::File&)> revealFile; // empty: SystemOpener::reveal

    /** "QVZ_API" (unchanged) or the production URL, the platform folders, and the
        user application data folder's "Quorvane/Hub", which also holds the log. */
    static ControllerSettings fromEnvironment();
};

} // namespace pellory
