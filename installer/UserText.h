#pragma once

#include <juce_core/juce_core.h>

namespace pellory
{
/** A French text shown as it stands in every language (no row in the string table). Source
    texts are UTF-8; juce::String's const char* constructor takes ASCII only. */
inline juce::String frenchText (const char* utf8)
{
    return juce::String::fromUTF8 (utf8);
}

} // namespace pellory
