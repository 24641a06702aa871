#pragma once

#include <juce_core/juce_core.h>

namespace pellory
{
struct NewsItem
{
    juce::String id;
    juce::String title;
    juce::String body;
    juce::String url;
    juce::int64 createdAt = 0; // seconds since 1970-01-01 UTC
};

/** Builds the news list from the JSON value of "news"; nothing is filtered out. */
juce::Array<NewsItem> parseNews (const juce::var& news);

} // namespace pellory
