#pragma once

#include <juce_core/juce_core.h>

namespace pellory
{
/** Percent-encodes text for use as one segment of a URL path: everything but letters, digits,
    "-", "_", "~" and "." is encoded, and a segment made only of dots is encoded too, so the
    text can never add, remove or climb a segment. */
juce::String percentEncodePathSegment (const juce::String& text);

} // namespace pellory
