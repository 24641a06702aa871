#pragma once

#include <juce_core/juce_core.h>

namespace pellory
{
/** Turns text from the server into something that can only ever be one plain file name:
    separators, ":" and control characters become "_", no ".." is left, and it neither starts
    nor ends with a dot. */
juce::String makeSingleFileName (const juce::String& text);

} // namespace pellory
