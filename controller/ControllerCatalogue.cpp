#include "controller/Controller.h"
#include "text/Language.h"
#include "installer/AtomicFile.h"
#include "server/JsonBody.h"
#include <limits>

namespace pellory
{
namespace
{
// As the C library's atoll: leading white space, an optional sign, then decimal digits;
// a number too long for 64 bits stops at the limit instead of wrapping round.
juce::int64 leadingInteger (const juce::String& text)
{
    constexpr auto maxValue = std::numeric_limits<juce::int64>::max();
    auto p = text.getCharPointer();

    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;

    bool negative = false;

    if (*p == '-' || *p == '+')
        negative = (p.getAndAdvance() == '-');

    juce::int64 value = 0;

    for (; *p >= '0' && *p <= '9'; ++p)
    {
        const auto digit = (juce::int64) (*p - '0');

        if (value > (maxValue - digit) / 10)
            return negative ? std::numeric_limits<juce::int64>::min() : maxValue;

        value = value * 10 + digit;
    }

    return negative ? -value : value;
}
} // namespace

void Controller::refreshCatalogue()
{
    const auto response = api.getJson ("/v1/products?lang=" + requestLanguageCode());

    // An answer without a product list is a broken one: the list and the cache stay.
    const bool usable = response.succeeded() && response.json["products"].isArray();
    offline = ! usable;

    if (! usable)
        return;

    cacheFile.getParentDirectory().createDirectory();
    replaceFileAtomically (cacheFile, toOneLineJson (response.json));

    auto parsed = parseCatalogue (response.json["products"]);
    {
        const juce::ScopedLock sl (stateLock);
        products.swapWith (parsed);
        ++catalogueGeneration;
    }

    fetchNews();
}

void Controller::fetchNews()
{
    const auto response = api.getJson ("/v1/news");

    if (! response.succeeded() || ! response.json["news"].isArray())
        return;

    auto parsed = parseNews (response.json["news"]);

    const juce::ScopedLock sl (stateLock);
    news.swapWith (parsed);
    ++newsGeneration;
}

bool Controller::hasUnseenNews() const
{
    const auto current = getNews();

    if (current.isEmpty())
        return false;

    return leadingInteger (getNewsSeenFile().loadFileAsString()) < current.getReference (0).createdAt;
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
