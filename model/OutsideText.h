#pragma once

#include <juce_core/juce_core.h>
#include <optional>

namespace pellory
{
/** True when the bytes are UTF-8 as the standard has it: no stray continuation byte, no
    sequence cut short, no overlong form, no surrogate, nothing above U+10FFFF. */
bool isValidUtf8 (const char* data, size_t size);

/** Bytes from outside (an answer, a file, the environment) as text, up to the first NUL: valid
    UTF-8 as it is, and U+FFFD for every byte that is not part of a valid sequence.
    juce::String keeps invalid UTF-8 as given, and then reads it wrongly: a stray byte passes
    for ASCII ('\xb3' for '3', '\xa2' for '"'), and stepping over a lead byte skips the bytes it
    announces without looking, past the end of the text. */
juce::String textFromBytes (const void* data, size_t size);

/** An environment variable's value through textFromBytes; nothing when it is not set. */
std::optional<juce::String> environmentText (const char* name);

} // namespace pellory
