#pragma once

#include <juce_graphics/juce_graphics.h>

namespace pellory
{
/** The one font rule: the platform's sans-serif at nominal size × 1.2. */
juce::Font uiFont (float size, bool bold);

/** A text laid out on as many lines of the font as the area holds, broken between words (within
    a word only when it is wider than the area), never squeezed: when text is left over, the
    last line ends in an ellipsis. The vertical flags place the block in the area. */
juce::GlyphArrangement wrappedText (const juce::Font& font, const juce::String& text,
                                    juce::Rectangle<float> area, juce::Justification justification);

/** Draws wrappedText() in the current font and colour. */
void drawWrappedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                      juce::Justification justification);

/** How many lines wrappedText() needs for the whole text at this width. */
int wrappedLineCount (const juce::Font& font, const juce::String& text, float width);

} // namespace pellory
