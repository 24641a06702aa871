#pragma once

#include <juce_core/juce_core.h>

namespace pellory
{
/** A text as a search compares it: lower case, accents and ligatures gone ("Élan Œuvre" ->
    "elan oeuvre"), for the Latin letters the four languages use. */
juce::String foldForSearch (const juce::String& text);

/** Whether a folded text holds a folded query (an empty query matches everything). */
inline bool matchesFolded (const juce::String& foldedText, const juce::String& foldedQuery)
{
    return foldedQuery.isEmpty() || foldedText.contains (foldedQuery);
}

} // namespace pellory
