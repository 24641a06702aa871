#pragma once

#include <juce_core/juce_core.h>

/** The translation of a French text written in the source as UTF-8. A plain char literal
    would be read as ASCII by juce::String and its accents garbled before the lookup. */
inline juce::String uiText (const char* frenchUtf8)
{
    return juce::translate (juce::String::fromUTF8 (frenchUtf8));
}
