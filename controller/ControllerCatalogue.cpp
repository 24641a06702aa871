#include "controller/Controller.h"
#include "server/Readers.h"
#include "text/Language.h"
#include "installer/AtomicFile.h"
#include "server/JsonBody.h"

namespace pellory
{
void Controller::refreshCatalogue()
{
    const std::lock_guard<std::mutex> oneFetch (catalogueFetchLock);

    Validators validators;
    {
        const juce::ScopedLock sl (stateLock);
        validators = catalogueValidators;
    }

    const auto response = api.getJson (catalogueQuery (requestLanguageCode()), validators);
    const auto now = nowMs();
    nextRefreshAt = now + jitteredRefreshPeriod();
    nextRetryAt = now + offlineRetryMs;

    // Unchanged since the answer shown: only an answer to a conditional request can say so.
    if (response.notModified() && (validators.etag.isNotEmpty() || validators.lastModified.isNotEmpty()))
    {
        offline = false;
        catalogueFetchedAt = now;
        installer.pruneKeptParts (offeredVersions (true));
        healthLookWanted = true; // each refresh looks at the disk, an unchanged list's too
        requestStateBuild();
        fetchNews();
        return;
    }

    // An answer without a product list is a broken one: the list and the cache stay.
    auto parsed = catalogueFromAnswer (response);
    offline = ! parsed.has_value();

    if (! parsed.has_value())
        return;

    cacheFile.getParentDirectory().createDirectory();
    // The cache only speeds up the next start: without it the list still shows now.
    if (! replaceFileAtomically (cacheFile, toOneLineJson (response.json)))
        juce::Logger::writeToLog ("catalogue cache not written: " + cacheFile.getFullPathName());

    {
        const juce::ScopedLock sl (stateLock);
        products = std::make_shared<const juce::Array<Product>> (std::move (*parsed));
        catalogueValidators = { response.etag, response.lastModified };
        ++catalogueGeneration;
    }

    catalogueFetchedAt = now;

    // Only the server's answer says which versions are offered now, never the cache.
    installer.pruneKeptParts (offeredVersions (true));

    // The products show while the news is still on its way.
    stateMayHaveChanged();
    fetchNews();
}

void Controller::fetchNews()
{
    Validators validators;
    {
        const juce::ScopedLock sl (stateLock);
        validators = newsValidators;
    }

    const auto response = api.getJson ("/v1/news", validators);
    auto parsed = newsFromAnswer (response);

    if (! parsed.has_value())
        return;

    const juce::ScopedLock sl (stateLock);
    news = std::make_shared<const juce::Array<NewsItem>> (std::move (*parsed));
    newsValidators = { response.etag, response.lastModified };
    ++newsGeneration;
}

void Controller::refreshCatalogueIfOlderThan (int maxAgeMs)
{
    const auto isFresh = [this, maxAgeMs] {
        const auto fetched = catalogueFetchedAt.load();
        return maxAgeMs < 0 || (fetched >= 0 && nowMs() - fetched <= maxAgeMs);
    };

    // A server that asked to be left alone is: the descriptor's version still decides.
    if (isFresh() || api.getQuietUntil() > juce::Time::currentTimeMillis())
        return;

    refreshCatalogue();
}

Product Controller::catalogueEntryFor (const Product& product) const
{
    const juce::ScopedLock sl (stateLock);

    for (const auto& p : *products)
        if (p.id == product.id)
            return p;

    return product;
}

juce::int64 Controller::jitteredRefreshPeriod() const
{
    // Hubs started together must not all call at once.
    juce::Random random;
    return (juce::int64) (refreshPeriodMs * (0.8 + 0.4 * random.nextDouble()));
}

void Controller::refreshNow()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (! signedIn.load())
        return;

    nextRefreshAt = 0;
    nextRetryAt = 0;
    checkSchedule();
}

void Controller::windowFocusChanged (bool focused)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto now = nowMs();

    if (! focused)
    {
        if (focusLostAt < 0)
            focusLostAt = now;

        return;
    }

    if (focusLostAt >= 0 && now - focusLostAt >= awayRefreshMs)
        refreshNow();

    focusLostAt = -1;
}

void Controller::checkSchedule()
{
    if (! signedIn.load() || scheduledRefreshRunning.load())
        return;

    // Retry-After: nothing before the time the server gave.
    if (api.getQuietUntil() > juce::Time::currentTimeMillis())
        return;

    if (nowMs() < (offline.load() ? nextRetryAt.load() : nextRefreshAt.load()))
        return;

    scheduledRefreshRunning = true;
    const auto generation = api.getSessionGeneration();

    runAsync ([this, generation] {
        runScheduledRefresh (generation);
        scheduledRefreshRunning = false;
    });
}

void Controller::runScheduledRefresh (juce::uint64 generation)
{
    // Signed out since it was queued: nothing of that session may come back.
    if (api.getSessionGeneration() != generation || ! signedIn.load())
        return;

    if (! api.hasAccessToken() && ! renewSession())
        return;

    refreshCatalogue();
}

bool Controller::hasUnseenNews() const
{
    const auto current = getNews();

    if (current.isEmpty())
        return false;

    return readNewsSeenMarker (getNewsSeenFile()) < current.getReference (0).createdAt;
}

void Controller::markNewsSeen()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto current = getNews();

    if (current.isEmpty())
        return;

    const auto newest = current.getReference (0).createdAt;

    // The badge goes at once; the marker is written on the pool, and read back from there.
    {
        const std::lock_guard<std::mutex> l (filesLock);
        seenMarker = newest;
    }

    stateMayHaveChanged();

    runAsync ([this, newest] {
        auto marker = getNewsSeenFile();
        marker.getParentDirectory().createDirectory();
        if (! replaceFileAtomically (marker, juce::String (newest)))
            juce::Logger::writeToLog ("news marker not written: " + marker.getFullPathName());
    });
}

} // namespace pellory
