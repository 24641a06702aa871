#pragma once

#include <juce_core/juce_core.h>

namespace pellory
{
/** Turns text from the server into something that can only ever be one plain file name:
    separators, ":" and control characters become "_", no ".." is left, and it neither starts
    nor ends with a dot. */
juce::String makeSingleFileName (const juce::String& text);

/** Longer than any file system takes for one name: 255 bytes here, 255 UTF-16 units on
    Windows and macOS. */
bool isTooLongForAName (const juce::String& name);

/** What the user reads when the file system refuses a name as too long. */
juce::String nameTooLongText (const juce::String& name);

} // namespace pellory
