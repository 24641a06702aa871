#pragma once

#include "../controller/Product.h"
#include <juce_graphics/juce_graphics.h>

/** Paints a product's artwork (picture, logo, or generated backdrop) into an area. */
void drawProductArtwork (juce::Graphics& g, const Product& product,
                         juce::Rectangle<float> area, bool roundTopCorners);
