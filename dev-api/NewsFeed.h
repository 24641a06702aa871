#pragma once

#include <juce_core/juce_core.h>
#include <mutex>

namespace pellory
{
/** The news items, newest first: those of news.json plus any added since the start. */
class NewsFeed
{
public:
    bool load (const juce::File& newsFile, juce::String& errorOut);

    juce::var items() const;

    /** Puts the item at the top. */
    void add (const juce::var& item);

    /** Back to the items of the file. */
    void reset();

private:
    mutable std::mutex lock;
    juce::Array<juce::var> original, current;
};

} // namespace pellory
