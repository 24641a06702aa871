#include "model/Product.h"
#include "model/PlatformTag.h"

namespace pellory
{
namespace
{
Product readProduct (const juce::var& item, const juce::String& platform)
{
    Product p;
    p.id = item["id"].toString();
    p.name = item["name"].toString();
    p.tagline = item["tagline"].toString();
    p.description = item["description"].toString();
    p.version = item["version"].toString();
    p.buyUrl = item["buy_url"].toString();
    p.image = item["image"].toString();
    p.currency = item["price"]["currency"].toString();

    if (auto category = item["category"].toString(); category.isNotEmpty())
        p.category = category;

    p.priceCents = (int) item["price"]["cents"];

    if (const auto* platforms = item["platforms"].getArray())
        for (const auto& word : *platforms)
            if (word.toString() == platform)
                p.availableHere = true;

    if (const auto* entries = item["install"].getArray())
    {
        for (const auto& entry : *entries)
        {
            const auto entryPlatform = entry["platform"].toString();

            if (entryPlatform.isEmpty() || entryPlatform == platform)
                p.install.add ({ entry["path"].toString(), entry["to"].toString() });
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
