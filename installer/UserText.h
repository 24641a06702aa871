#pragma once

#include <juce_core/juce_core.h>

/** Source texts are UTF-8; juce::String's const char* constructor takes ASCII only. */
inline juce::String frenchText (const char* utf8)
{
    return juce::String::fromUTF8 (utf8);
}

/** A French source text in the interface language. */
inline juce::String translatedText (const char* utf8)
{
    return juce::translate (frenchText (utf8));
}
