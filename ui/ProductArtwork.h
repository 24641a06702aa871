#pragma once

#include "model/Product.h"
#include <juce_graphics/juce_graphics.h>

namespace pellory
{
/** Opacity of the dark backdrop of the "ENSEMBLE REAKTOR" badge: enough for its dim text to
    read at 4.5:1 even over a white picture. */
inline constexpr float reaktorBadgeAlpha = 0.9f;

/** Paints a product's artwork (picture, logo, or generated backdrop) into an area. */
void drawProductArtwork (juce::Graphics& g, const Product& product,
                         juce::Rectangle<float> area, bool roundTopCorners);

} // namespace pellory
