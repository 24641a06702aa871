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
    replaceFileAtomically (cacheFile, toOneLineJson (response.json));

    {
        const juce::ScopedLock sl (stateLock);
        products.swapWith (*parsed);
        ++catalogueGeneration;
    }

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
    replaceFileAtomically (marker, juce::String (current.getReference (0).createdAt));
}

} // namespace pellory
