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

    // When the catalogue and news are fetched again (milliseconds)
    int refreshPeriodMs = 30 * 60 * 1000; // while the hub is open, jittered by up to 20 % either way
    int offlineRetryMs = 30 * 1000; // while offline
    int awayRefreshMs = 5 * 60 * 1000; // the window regains the focus after at least this long away
    int catalogueMaxAgeMs = 60 * 1000; // an install or update first refreshes an older catalogue; < 0: never

    // A download cut by the network is tried again after each of the installer's pauses
    // (1 s, 4 s, 15 s), times this
    double downloadRetryPauseScale = 1.0;

    /** "QVZ_API" (unchanged) or the production URL, the platform folders, and the
        user application data folder's "Quorvane/Hub", which also holds the log. */
    static ControllerSettings fromEnvironment();
};

} // namespace pellory
