#pragma once

#include <juce_core/juce_core.h>

namespace pellory
{
/** Outside text (a product id, a server's error code) made safe for one log line: printable
    ASCII only, at most maxLength characters. */
juce::String logSafe (const juce::String& text, int maxLength = 80);

} // namespace pellory
