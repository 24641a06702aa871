#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace pellory
{
/** The hub's look and feel. Button styles come from component properties:
    "flat", "primary", "size", "icon", "left", "underline". */
struct Look : public juce::LookAndFeel_V4
{
    Look();

    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height,
                        bool isScrollbarVertical, int thumbStartPosition, int thumbSize,
                        bool isMouseOver, bool isMouseDown) override;
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&,
                         bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&,
                           bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;

    /** A caret that stops blinking, lit, ten seconds after it last moved. */
    juce::CaretComponent* createCaretComponent (juce::Component* keyFocusOwner) override;

    /** Whether a caret this look made still blinks, that is, still wakes the window. */
    static bool isCaretBlinking (const juce::CaretComponent&);

    /** The keyboard focus mark just inside an area, a light band of 2 px around a dark one
        of 2 px, drawn only while the keyboard is in use (a key was pressed since the last
        mouse press). */
    static void drawFocusRing (juce::Graphics&, juce::Rectangle<float> area, float cornerSize);

    /** How far the focus mark reaches into its area. */
    static constexpr int focusRingWidth = 4;

    /** Set by the main component on every key (true) and mouse press (false). */
    static void setKeyboardInUse (bool inUse) noexcept { keyboardInUse = inUse; }

    /** Strokes the icon of a key into a 14 × 14 box in the current colour. */
    static void drawIcon (juce::Graphics&, const juce::String& key, juce::Rectangle<float> box);

private:
    inline static bool keyboardInUse = false;
};

} // namespace pellory
