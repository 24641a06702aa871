#pragma once

// Included before every source file of the project (a forced include set in CMake).
//
// Every user text is written in French in the code and passed through TRANS. JUCE's own TRANS
// hands a plain char* to juce::String, which reads it as ASCII and garbles accents; this one
// reads the literal as UTF-8. JUCE defines TRANS only when it is not defined yet.
#define TRANS(text) ::pellory::translateUtf8 (text)

#include <juce_core/juce_core.h>

namespace pellory
{
inline juce::String translateUtf8 (const char* utf8Text)
{
    return juce::translate (juce::String::fromUTF8 (utf8Text));
}

inline juce::String translateUtf8 (const juce::String& text)
{
    return juce::translate (text);
}
} // namespace pellory
