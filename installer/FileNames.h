#pragma once

#include <juce_core/juce_core.h>

/** Turns text from the server into something that can only ever be one plain file name:
    separators, ":" and control characters become "_", and no ".." is left. */
juce::String makeSingleFileName (const juce::String& text);
