#include "Look.h"
#include "Palette.h"
#include "UiFont.h"

Look::Look()
{
    setColour (juce::TextEditor::backgroundColourId, Palette::field);
    setColour (juce::TextEditor::textColourId, Palette::text);
    setColour (juce::TextEditor::outlineColourId, juce::Colour());
    setColour (juce::TextEditor::focusedOutlineColourId, Palette::textMuted);
    setColour (juce::CaretComponent::caretColourId, Palette::text);
    setColour (juce::TextEditor::highlightColourId, Palette::textMuted);
    setColour (juce::AlertWindow::backgroundColourId, Palette::panel);
    setColour (juce::AlertWindow::textColourId, Palette::text);
    setColour (juce::AlertWindow::outlineColourId, Palette::line);
}

void Look::drawScrollbar (juce::Graphics& g, juce::ScrollBar& bar, int x, int y, int w, int h, bool vertical,
                          int thumbStart, int thumbSize, bool over, bool down)
{
    LookAndFeel_V4::drawScrollbar (g, bar, x, y, w, h, vertical, thumbStart, thumbSize, over, down);
}

void Look::drawButtonBackground (juce::Graphics& g, juce::Button& b, const juce::Colour& c, bool over, bool down)
{
    LookAndFeel_V4::drawButtonBackground (g, b, c, over, down);
}

juce::Font Look::getTextButtonFont (juce::TextButton&, int)
{
    return uiFont (10.0f, true);
}

void Look::drawButtonText (juce::Graphics& g, juce::TextButton& b, bool over, bool down)
{
    LookAndFeel_V4::drawButtonText (g, b, over, down);
}

void Look::drawToggleButton (juce::Graphics& g, juce::ToggleButton& b, bool over, bool down)
{
    LookAndFeel_V4::drawToggleButton (g, b, over, down);
}

void Look::fillTextEditorBackground (juce::Graphics& g, int w, int h, juce::TextEditor&)
{
    g.setColour (Palette::field);
    g.fillRoundedRectangle (0.0f, 0.0f, (float) w, (float) h, 6.0f);
}

void Look::drawTextEditorOutline (juce::Graphics&, int, int, juce::TextEditor&) {}

void Look::drawIcon (juce::Graphics&, const juce::String&, juce::Rectangle<float>) {}
