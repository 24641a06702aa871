/*
 * Both functions copy outside text character by character into a new string, replacing what could
 * upset a log. One cuts and flattens a fragment to ASCII; the other keeps a whole line readable
 * and escapes only the risky characters.
 */
#include "model/LogText.h"

namespace pellory
{
juce::String logSafe (const juce::String& text, int maxLength)
{
    juce::String safe;
    safe.preallocateBytes ((size_t) juce::jmax (0, maxLength));

    for (auto c : text.substring (0, maxLength))
        safe << ((c >= 0x20 && c < 0x7f) ? juce::String::charToString (c) : juce::String ("?"));

    return safe;
}

namespace
{
bool needsEscape (juce::juce_wchar c)
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) // control characters
           || c == 0x061c || c == 0x200e || c == 0x200f // bidirectional marks
           || (c >= 0x2028 && c <= 0x202e) // separators, embeddings and overrides
           || (c >= 0x2066 && c <= 0x2069); // isolates
}
} // namespace

juce::String escapeForLog (const juce::String& line)
{
    juce::String escaped;
    escaped.preallocateBytes (line.getNumBytesAsUTF8());

    for (auto c : line)
    {
        if (needsEscape (c))
            escaped << "\\u" << juce::String::toHexString ((int) c).paddedLeft ('0', 4);
        else
            escaped << juce::String::charToString (c);
    }

    return escaped;
}

} // namespace pellory
