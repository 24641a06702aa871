#pragma once

#include <juce_core/juce_core.h>

namespace pellory
{
/** A literal of this UTF-8 source as a String: the const char* constructor takes ASCII only. */
inline juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

} // namespace pellory
