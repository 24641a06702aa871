/*
 * Gives an empty news list, whatever JSON it is passed.
 */
#include "NewsItem.h"

juce::Array<NewsItem> parseNews (const juce::var&) { return {}; }
