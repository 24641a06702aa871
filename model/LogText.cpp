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

} // namespace pellory
