#pragma once

#include "dev-api/AccountStore.h"
#include "dev-api/ArchiveShelf.h"
#include "dev-api/Catalogue.h"
#include "dev-api/FaultInjector.h"
#include "dev-api/LoginThrottle.h"
#include "dev-api/NewsFeed.h"
#include "dev-api/RequestLog.h"
#include "dev-api/TokenStore.h"
#include <atomic>

namespace pellory
{
/** Everything the server knows, shared by its routes. Each part guards itself. */
struct ServerState
{
    ServerState (int tokenLifetimeSeconds, const juce::File& workFolder);

    /** Reads catalogue.json and news.json from the folder. */
    bool loadData (const juce::File& dataFolder, juce::String& errorOut);

    /** Builds the archive of every product for every platform it is offered on. */
    void buildArchives();

    /** Back to the start: accounts, sign-in counts, tokens, versions, news, faults and the log. */
    void reset();

    /** Waits, but returns early once the server is stopping. */
    void pause (int milliseconds) const;

    /** Marks the catalogue or the news as changed now, for their Last-Modified: each change a
        second later than the one before, so that a date-only conditional request sees it. */
    static void markChanged (std::atomic<juce::int64>& changedAt);

    AccountStore accounts;
    LoginThrottle loginThrottle;
    TokenStore tokens;
    Catalogue catalogue;
    NewsFeed news;
    ArchiveShelf archives;
    FaultInjector faults;
    RequestLog requestLog;

    juce::String baseUrl; // "http://127.0.0.1:PORT", set once the port is bound
    std::atomic<bool> stopping { false };
    std::atomic<juce::int64> catalogueChangedAt { 0 }, newsChangedAt { 0 }; // seconds since 1970
};

} // namespace pellory
