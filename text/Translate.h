#pragma once

// Every user text is written in French in the code and passed through TRANS. JUCE's own TRANS
// hands a plain char* to juce::String, which reads it as ASCII and garbles accents; this one
// reads the literal as UTF-8. JUCE's header comes first so that its definition, made once,
// is the one replaced whatever a file included before.
#include <juce_core/juce_core.h>

#undef TRANS
#define TRANS(text) ::pellory::translateUtf8 (text)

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
