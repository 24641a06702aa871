#pragma once

#include <juce_core/juce_core.h>

namespace pellory
{
/** Replaces a file whole: writes a temporary sibling, checks every write, flushes it to disk,
    then renames it over the target. Returns false (leaving the old file) on any failure.
    The text is written as UTF-8 without byte-order mark, line ends as CR LF. */
bool replaceFileAtomically (const juce::File& target, const juce::String& text);

} // namespace pellory
