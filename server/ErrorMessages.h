#pragma once

#include <juce_core/juce_core.h>

namespace pellory
{
/** The user text for a server error code, in the interface language. */
juce::String errorMessage (const juce::String& code);

} // namespace pellory
