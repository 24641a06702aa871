/*
 * Builds the product list from catalogue JSON, keeping only what matters on this platform. Each
 * array element is read into a Product with missing or mistyped members left empty or at their
 * defaults, and is then added if it has an id. The platform word is fetched once and decides both
 * the availability flag and which install entries are kept.
 */
#include "model/Product.h"
#include "model/JsonValue.h"
#include "model/PlatformTag.h"
#include <limits>

namespace pellory
{
namespace
{
/** The price in cents: a number, or a string of decimal digits (with an optional sign and
    fraction) read as that number; anything else counts as missing. */
int priceCentsOf (const juce::var& value)
{
    constexpr auto lowest = std::numeric_limits<int>::min();
    constexpr auto highest = std::numeric_limits<int>::max();

    if (! value.isString())
        return (int) jsonInteger (value, lowest, highest);

    const auto text = value.toString();
    const auto digits = text.trimCharactersAtStart ("-");
    const auto whole = digits.upToFirstOccurrenceOf (".", false, false);
    const auto fraction = digits.fromFirstOccurrenceOf (".", false, false);
    // Comparing lengths counts the minus signs trimmed: "-5" passes, "--5" does not. "1.2.3" fails
    // because its fraction still holds a point, ".5" because its whole part is empty, and "12." by
    // the last test.
    const bool isNumber = text.length() - digits.length() <= 1 && whole.isNotEmpty() && whole.containsOnly ("0123456789")
                          && fraction.containsOnly ("0123456789") && ! (digits.endsWithChar ('.'));

    // Parses the untrimmed text to keep the sign, and as a double so that clamping comes before
    // the conversion to int: "99999999999" gives 2147483647, and "1999.7" is cut to 1999.
    return isNumber ? (int) jsonInteger (juce::var (text.getDoubleValue()), lowest, highest) : 0;
}

Product readProduct (const juce::var& item, const juce::String& platform)
{
    Product p;
    p.id = jsonText (item["id"]);
    p.name = jsonText (item["name"]);
    p.tagline = jsonText (item["tagline"]);
    p.description = jsonText (item["description"]);
    p.version = jsonText (item["version"]);
    p.buyUrl = jsonText (item["buy_url"]);
    p.image = jsonText (item["image"]);
    p.currency = jsonText (item["price"]["currency"]);

    // Assigned only when present, so that a missing category keeps the default set in Product.
    if (auto category = jsonText (item["category"]); category.isNotEmpty())
        p.category = category;

    p.priceCents = priceCentsOf (item["price"]["cents"]);

    // The match is exact, and a product without a platform list stays unavailable here.
    if (const auto* platforms = item["platforms"].getArray())
        for (const auto& word : *platforms)
            if (jsonText (word) == platform)
                p.availableHere = true;

    if (const auto* entries = item["install"].getArray())
    {
        for (const auto& entry : *entries)
        {
            const auto entryPlatform = jsonText (entry["platform"]);

            // Unlike the product's own list, an entry that names no platform applies to all of
            // them.
            if (entryPlatform.isEmpty() || entryPlatform == platform)
                p.install.add ({ jsonText (entry["path"]), jsonText (entry["to"]) });
        }
    }

    return p;
}
} // namespace

juce::Array<Product> parseCatalogue (const juce::var& products)
{
    juce::Array<Product> result;
    const auto platform = platformTag();

    if (const auto* items = products.getArray())
    {
        for (const auto& item : *items)
        {
            auto product = readProduct (item, platform);

            if (product.id.isNotEmpty())
                result.add (std::move (product));
        }
    }

    return result;
}

} // namespace pellory
