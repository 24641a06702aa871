#include "server/Readers.h"
#include "text/Translate.h"
#include "server/PathSegment.h"
#include "model/BoundedJson.h"
#include "model/JsonValue.h"
#include "model/LogText.h"
#include "model/OutsideText.h"
#include <limits>

namespace pellory
{
juce::String catalogueQuery (const juce::String& languageCode)
{
    return "/v1/products?lang=" + percentEncodePathSegment (languageCode);
}

std::optional<juce::Array<Product>> catalogueFromAnswer (const ApiResponse& answer)
{
    if (answer.succeeded() && answer.json["products"].isArray())
        return parseCatalogue (answer.json["products"]);

    // Why the hub shows its cached list, for support: never the body itself.
    const auto reason = answer.status == 0     ? "no answer (" + logSafe (answer.error, 40) + ")"
                        : ! answer.succeeded() ? "status " + juce::String (answer.status)
                        : answer.json.isVoid() ? "status " + juce::String (answer.status) + ", the body is not JSON"
                                               : "status " + juce::String (answer.status) + ", no product list";
    juce::Logger::writeToLog ("catalogue not read: " + reason);
    return std::nullopt;
}

std::optional<juce::Array<NewsItem>> newsFromAnswer (const ApiResponse& answer)
{
    if (! answer.succeeded() || ! answer.json["news"].isArray())
        return std::nullopt;

    return parseNews (answer.json["news"]);
}

namespace
{
bool isHexDigest (const juce::String& text)
{
    return text.length() == 64 && text.containsOnly ("0123456789abcdefABCDEF");
}

/** True for an address on the API server: its base URL followed by a path, so that
    "http://127.0.0.1:8080@elsewhere/" or "http://127.0.0.1:80800/" never passes for it. */
bool isBelowBaseUrl (const juce::String& address, const juce::String& baseUrl)
{
    if (baseUrl.isEmpty() || ! address.startsWith (baseUrl))
        return false;

    return baseUrl.endsWithChar ('/') || address.substring (baseUrl.length()).startsWithChar ('/');
}
} // namespace

Outcome readDownloadDescriptor (const juce::var& answer, const juce::String& apiBaseUrl,
                                DownloadDescriptor& out)
{
    const auto address = jsonText (answer["url"]);
    const auto checksum = jsonText (answer["sha256"]);

    if (! (address.startsWith ("https://") || isBelowBaseUrl (address, apiBaseUrl)))
        return Outcome::failed (TRANS ("Adresse de téléchargement invalide."));

    // Anything but a digest would only fail once the whole archive is down.
    if (! isHexDigest (checksum))
        return Outcome::failed (TRANS ("Le serveur n'a pas fourni de somme de contrôle : installation refusée."));

    // Taken as written: juce::URL's parsing decodes the query and encodes it again its own way
    // ("+" became "%20", "a=b=c" became "a=b%3Dc"), which breaks a signed address.
    out.url = juce::URL::createWithoutParsing (address);
    out.sha256 = checksum;
    out.size = jsonInteger (answer["size"], 0, std::numeric_limits<juce::int64>::max());

    // It names the archive's version, which is recorded: never a long text or a line break.
    const auto version = jsonText (answer["version"]);
    out.version = version.length() <= 64 && version.containsOnly ("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-+_") ? version : juce::String();
    return Outcome::done();
}

juce::Array<Product> readCatalogueCache (const juce::File& cacheFile)
{
    return parseCatalogue (parseBoundedJsonFile (cacheFile).value_or (juce::var())["products"]);
}

juce::int64 newsSeenMarkerFrom (const juce::String& text)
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

juce::int64 readNewsSeenMarker (const juce::File& marker)
{
    // The hub writes one number; a file that grew to gigabytes is not read whole to find it.
    constexpr int maxMarkerBytes = 256;
    juce::FileInputStream in (marker);

    if (! in.openedOk())
        return 0;

    juce::MemoryBlock bytes;
    in.readIntoMemoryBlock (bytes, maxMarkerBytes);
    return newsSeenMarkerFrom (textFromBytes (bytes.getData(), bytes.getSize()));
}

} // namespace pellory
