/*
 * Holds the news list twice under one mutex: as loaded from the file, and as a working copy that
 * readers get. Additions touch only the working copy, so a reset restores the loaded list without
 * reading the file again.
 */
#include "dev-api/NewsFeed.h"

namespace pellory
{
bool NewsFeed::load (const juce::File& newsFile, juce::String& errorOut)
{
    juce::var parsed;

    // On failure both lists stay as they were, because they are assigned only after this check.
    if (juce::JSON::parse (newsFile.loadFileAsString(), parsed).failed() || ! parsed["news"].isArray())
    {
        errorOut = newsFile.getFullPathName() + " holds no \"news\" array";
        return false;
    }

    const std::lock_guard<std::mutex> guard (lock);
    original = *parsed["news"].getArray();
    current = original;
    return true;
}

juce::var NewsFeed::items() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return current;
}

void NewsFeed::add (const juce::var& item)
{
    const std::lock_guard<std::mutex> guard (lock);
    current.insert (0, item);
}

void NewsFeed::reset()
{
    const std::lock_guard<std::mutex> guard (lock);
    current = original;
}

} // namespace pellory
