#include "model/NewsItem.h"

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
            n.id = item["id"].toString();
            n.title = item["title"].toString();
            n.body = item["body"].toString();
            n.url = item["url"].toString();
            n.createdAt = (juce::int64) item["created_at"];
            result.add (std::move (n));
        }
    }

    return result;
}

} // namespace pellory
