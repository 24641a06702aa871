#pragma once

#include <juce_core/juce_core.h>

namespace pellory
{
/** The platform word of this build: it selects catalogue entries and ends the download path. */
juce::String platformTag();

} // namespace pellory
