#pragma once

#include <juce_core/juce_core.h>

namespace pellory
{
/** Outside text (a product id, a server's error code) made safe for one log line: printable
    ASCII only, at most maxLength characters. */
juce::String logSafe (const juce::String& text, int maxLength = 80);

/** A log line as it goes into the file: control characters (C0, DEL, C1), line and paragraph
    separators and the bidirectional marks, embeddings, overrides and isolates written as
    "\uXXXX", so no text it carries can start a line of its own or turn the line's text round.
    Everything else stays as it is. */
juce::String escapeForLog (const juce::String& line);

} // namespace pellory
