#pragma once

#include <juce_core/juce_core.h>

namespace pellory
{
/** The user text for a server error code, in the interface language. An unknown code is
    shown in it as its first 64 characters, control characters as "?". */
juce::String errorMessage (const juce::String& code);

} // namespace pellory
