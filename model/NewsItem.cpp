/*
 * Copies each element of a JSON array into a NewsItem, in order, through the type-checking
 * readers. An element that is no object still yields an item, with empty texts and time 0; a value
 * that is no array yields an empty list.
 */
#include "model/NewsItem.h"
#include "model/JsonValue.h"

namespace pellory
{
juce::Array<NewsItem> parseNews (const juce::var& news)
{
    juce::Array<NewsItem> result;

    if (const auto* items = news.getArray())
    {
        for (const auto& item : *items)
        {
            NewsItem n;
            n.id = jsonText (item["id"]);
            n.title = jsonText (item["title"]);
            n.body = jsonText (item["body"]);
            n.url = jsonText (item["url"]);
            // Clamped to the years 1 to 9999, which every date formatter can show.
            n.createdAt = jsonInteger (item["created_at"], -62135596800, 253402300799);
            result.add (std::move (n));
        }
    }

    return result;
}

} // namespace pellory
