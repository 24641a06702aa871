#include "ProductArtwork.h"
#include "Palette.h"

void drawProductArtwork (juce::Graphics& g, const Product&, juce::Rectangle<float> area, bool)
{
    g.setColour (Palette::field);
    g.fillRect (area);
}
