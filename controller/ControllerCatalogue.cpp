#include "controller/Controller.h"
#include "controller/Readers.h"
#include "text/Language.h"
#include "installer/AtomicFile.h"
#include "server/JsonBody.h"

namespace pellory
{
void Controller::refreshCatalogue()
{
    const auto response = api.getJson (catalogueQuery (requestLanguageCode()));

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
        products.swapWith (*parsed);
        ++catalogueGeneration;
    }

    // The products show while the news is still on its way.
    stateMayHaveChanged();
    fetchNews();
}

void Controller::fetchNews()
{
    auto parsed = newsFromAnswer (api.getJson ("/v1/news"));

    if (! parsed.has_value())
        return;

    const juce::ScopedLock sl (stateLock);
    news.swapWith (*parsed);
    ++newsGeneration;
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
    const auto current = getNews();

    if (current.isEmpty())
        return;

    auto marker = getNewsSeenFile();
    marker.getParentDirectory().createDirectory();
    if (! replaceFileAtomically (marker, juce::String (current.getReference (0).createdAt)))
        juce::Logger::writeToLog ("news marker not written: " + marker.getFullPathName());

    stateMayHaveChanged();
}

} // namespace pellory
