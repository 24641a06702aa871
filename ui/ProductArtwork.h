#pragma once

#include "model/Product.h"
#include <juce_graphics/juce_graphics.h>

namespace pellory
{
/** Paints a product's artwork (picture, logo, or generated backdrop) into an area. */
void drawProductArtwork (juce::Graphics& g, const Product& product,
                         juce::Rectangle<float> area, bool roundTopCorners);

} // namespace pellory
