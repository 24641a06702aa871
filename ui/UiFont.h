#pragma once

#include <juce_graphics/juce_graphics.h>

namespace pellory
{
/** The one font rule: the platform's sans-serif at nominal size × 1.2. */
juce::Font uiFont (float size, bool bold);

} // namespace pellory
