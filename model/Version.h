#pragma once

#include <juce_core/juce_core.h>

namespace pellory
{
/** True when the dotted version candidate is newer than installed (tokens compared as atoi). */
bool isNewerVersion (const juce::String& candidate, const juce::String& installed);

} // namespace pellory
