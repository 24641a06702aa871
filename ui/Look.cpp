/*
 * Paints the hub's buttons, toggles, text fields, scrollbars, focus marks and line icons, and
 * supplies the caret for its text fields. JUCE calls the overrides while a component paints. A
 * button goes through two of them, background first and text second, and both read its style from
 * the component's properties, so changing a style needs no subclass. Focus marks depend on one
 * static flag shared by all instances, which must be set from outside as keys and mouse presses
 * arrive. Icons and labels use whatever colour was set last on the graphics context, so the order
 * of the setColour calls matters.
 */
#include "ui/Look.h"
#include "ui/Palette.h"
#include "ui/UiFont.h"

namespace pellory
{
namespace
{
/** A blinking caret repaints for as long as it blinks, and each repaint keeps the window's
    repaint timer running at 100 Hz for three more seconds: a focused field would cost an idle
    window far more than the window itself. Like desktop text fields, the blink times out, and
    then its timer stops: JUCE's caret ticks for as long as its field exists, focused or not.
    Every move of the caret, focus gained or lost included, starts it again. */
class SteadyCaret final : public juce::CaretComponent
{
public:
    explicit SteadyCaret (juce::Component* keyFocusOwner) : CaretComponent (keyFocusOwner), focusOwner (keyFocusOwner)
    {
        // Set before anything can start the timer, since the timer callback calls onTick without
        // testing it. Capturing this is sound because blink is a member and its timer stops when
        // the caret is destroyed.
        blink.onTick = [this] { tick(); };
    }

    // Replaces the base's, whose own timer (which a subclass cannot stop) is thus never started.
    void setCaretPosition (const juce::Rectangle<int>& characterArea) override
    {
        // Restarting a running timer also resets its countdown, so a caret that keeps moving stays
        // lit and starts to blink only after a full interval at rest.
        lastMove = juce::Time::getMillisecondCounter();
        blink.startTimer (blinkIntervalMs);
        setVisible (isShown());
        setBounds (characterArea.withWidth (2));
    }

    bool isBlinking() const { return blink.isTimerRunning(); }

private:
    struct Blink final : juce::Timer
    {
        std::function<void()> onTick;
        void timerCallback() override { onTick(); }
    };

    // With no owner the caret counts as shown at all times. Otherwise the owner itself must have
    // the focus, a focused child is not enough, and no other modal component may be blocking it.
    bool isShown() const
    {
        return focusOwner == nullptr
               || (focusOwner->hasKeyboardFocus (false) && ! focusOwner->isCurrentlyBlockedByAnotherModalComponent());
    }

    void tick()
    {
        const bool shown = isShown();

        // The unsigned difference stays right when the millisecond counter wraps round to zero.
        // With ticks every 380 ms, the 26th comes at about 9880 ms and still toggles, and the
        // 27th, at about 10260 ms, goes on to stop the timer.
        if (shown && juce::Time::getMillisecondCounter() - lastMove < blinkMs)
        {
            setVisible (! isVisible());
            return;
        }

        // The last toggle may have left the caret hidden, so its final state is set explicitly:
        // lit if the owner still has the focus, hidden if not.
        setVisible (shown);
        blink.stopTimer();
    }

    static constexpr int blinkIntervalMs = 380;
    static constexpr juce::uint32 blinkMs = 10000;
    juce::Component* focusOwner;
    juce::uint32 lastMove = 0;
    Blink blink;
};
} // namespace

juce::CaretComponent* Look::createCaretComponent (juce::Component* keyFocusOwner)
{
    // The caller takes ownership, as JUCE expects of this factory method.
    return new SteadyCaret (keyFocusOwner);
}

// A caret made by another look and feel fails the cast and is reported as not blinking.
bool Look::isCaretBlinking (const juce::CaretComponent& caret)
{
    const auto* steady = dynamic_cast<const SteadyCaret*> (&caret);
    return steady != nullptr && steady->isBlinking();
}

namespace
{
// A property that was never set reads as false, so an unmarked button is neither flat nor primary.
bool boolProperty (const juce::Component& c, const juce::Identifier& key)
{
    return (bool) c.getProperties().getWithDefault (key, false);
}

bool isFlat (const juce::Component& c) { return boolProperty (c, "flat"); }
bool isPrimary (const juce::Component& c) { return boolProperty (c, "primary"); }
} // namespace

Look::Look()
{
    setColour (juce::TextEditor::backgroundColourId, Palette::field);
    setColour (juce::TextEditor::textColourId, Palette::text);
    setColour (juce::TextEditor::outlineColourId, juce::Colour());
    setColour (juce::TextEditor::focusedOutlineColourId, Palette::focusRing);
    setColour (juce::CaretComponent::caretColourId, Palette::text);
    setColour (juce::TextEditor::highlightColourId, Palette::selection);
    setColour (juce::AlertWindow::backgroundColourId, Palette::panel);
    setColour (juce::AlertWindow::textColourId, Palette::text);
    setColour (juce::AlertWindow::outlineColourId, Palette::line);
}

void Look::drawScrollbar (juce::Graphics& g, juce::ScrollBar&, int x, int y, int width, int height,
                          bool isScrollbarVertical, int thumbStartPosition, int thumbSize,
                          bool isMouseOver, bool isMouseDown)
{
    // A thin floating thumb and no track: the grid scrolls under it.
    const float alpha = isMouseDown ? 0.38f : (isMouseOver ? 0.30f : 0.16f);
    // Pressed is tested before hovered, because a pressed thumb usually has the mouse over it too.
    g.setColour (juce::Colours::white.withAlpha (alpha));

    juce::Rectangle<float> thumb;

    // The thumb is 4 px thick and centred across the bar: in a vertical bar 12 px wide it starts 4
    // px in. The corner radius of 2 is half that thickness, which makes the ends round.
    if (isScrollbarVertical)
        thumb = { (float) x + (float) (width - 4) * 0.5f, (float) (y + thumbStartPosition), 4.0f, (float) thumbSize };
    else
        thumb = { (float) (x + thumbStartPosition), (float) y + (float) (height - 4) * 0.5f, (float) thumbSize, 4.0f };

    g.fillRoundedRectangle (thumb, 2.0f);
}

void Look::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                 bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // drawFocusRing tests keyboardInUse itself, but the result is needed here as well, because the
    // fill below shrinks to make room for the ring.
    const bool ring = button.hasKeyboardFocus (false) && keyboardInUse;

    if (ring)
        drawFocusRing (g, button.getLocalBounds().toFloat(), 6.0f);

    // Leaving only after the ring is drawn lets a flat button show its focus although it has no
    // fill.
    if (isFlat (button))
        return;

    auto colour = isPrimary (button) ? Palette::text : Palette::field;

    // Disabled comes first, so a disabled button shows no hover or press effect.
    if (! button.isEnabled())
        colour = colour.withAlpha (0.35f);
    else if (shouldDrawButtonAsDown)
        colour = colour.brighter (0.15f);
    else if (shouldDrawButtonAsHighlighted)
        colour = colour.brighter (0.08f);

    g.setColour (colour);
    // With a ring, the fill moves in by the 4 px the ring covers and its radius drops from 6 to 2,
    // which keeps its corners concentric with the outer edge.
    g.fillRoundedRectangle (button.getLocalBounds().toFloat().reduced (ring ? (float) focusRingWidth : 0.0f),
                            ring ? 2.0f : 6.0f);
}

void Look::drawFocusRing (juce::Graphics& g, juce::Rectangle<float> area, float cornerSize)
{
    if (! keyboardInUse)
        return;

    // Two bands of 2 px: the light outer one reads on the dark window and dark fills, the dark
    // inner one against light fills, whatever the ring surrounds.
    g.setColour (Palette::focusRing);
    // A stroke is centred on its path, so an inset of 1 covers pixels 0 to 2 and the inset of 3
    // below covers 2 to 4, which adds up to focusRingWidth. A corner size of 6 gives radii of 5
    // and 3, and jmax keeps small corner sizes from going negative. Change these insets and
    // focusRingWidth together.
    g.drawRoundedRectangle (area.reduced (1.0f), juce::jmax (0.0f, cornerSize - 1.0f), 2.0f);
    g.setColour (Palette::focusRingInner);
    g.drawRoundedRectangle (area.reduced (3.0f), juce::jmax (0.0f, cornerSize - 3.0f), 2.0f);
}

// drawButtonText uses this for filled buttons only; flat ones choose their size from a property.
juce::Font Look::getTextButtonFont (juce::TextButton&, int)
{
    return uiFont (10.0f, true);
}

void Look::drawButtonText (juce::Graphics& g, juce::TextButton& button,
                           bool shouldDrawButtonAsHighlighted, bool)
{
    const auto& props = button.getProperties();
    const int w = button.getWidth();
    const int h = button.getHeight();

    if (isFlat (button))
    {
        // Hover brightens but keeps the weight: a label sized for the plain font still fits.
        const bool on = button.getToggleState();
        const bool bright = on || shouldDrawButtonAsHighlighted;
        const int size = (int) props.getWithDefault ("size", 11);

        // This colour also serves the icon and the underline, since drawIcon sets none of its own.
        g.setColour (bright ? Palette::text : Palette::textDim);
        g.setFont (uiFont ((float) size, on));

        auto area = button.getLocalBounds();
        const auto icon = props.getWithDefault ("icon", juce::String()).toString();

        // A non-empty key shifts the label by 26 px, the 14 px icon plus a gap of 12, even if
        // drawIcon doesn't know the key. A button narrower than that is left with no room for
        // text.
        if (icon.isNotEmpty())
        {
            drawIcon (g, icon, { 0.0f, (float) (h - 14) * 0.5f, 14.0f, 14.0f });
            area.removeFromLeft (juce::jmin (26, area.getWidth()));
        }

        const bool left = (bool) props.getWithDefault ("left", false);
        g.drawText (button.getButtonText(), area,
                    left ? juce::Justification::centredLeft : juce::Justification::centred, true);

        // Marks the selected button along its bottom 2 px, across the full width including the
        // icon.
        if (on && (bool) props.getWithDefault ("underline", false))
            g.fillRect (0, h - 2, w, 2);

        return;
    }

    // The text colour must contrast with the fill from drawButtonBackground, where a primary
    // button is filled with Palette::text.
    const auto colour = isPrimary (button) ? Palette::ink : Palette::text;
    g.setColour (colour.withAlpha (button.isEnabled() ? 1.0f : 0.4f));
    g.setFont (getTextButtonFont (button, h));
    g.drawText (button.getButtonText(), button.getLocalBounds(), juce::Justification::centred, true);
}

void Look::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button,
                             bool shouldDrawButtonAsHighlighted, bool)
{
    const int w = button.getWidth();
    const float h = (float) button.getHeight();
    // Centres the 16 px box vertically: a height of 24 puts its top at 4.
    const float y0 = (h - 16.0f) * 0.5f;

    g.setColour (Palette::field);
    g.fillRoundedRectangle (0.0f, y0, 16.0f, 16.0f, 4.0f);

    g.setColour (shouldDrawButtonAsHighlighted ? Palette::textDim : Palette::textMuted);
    // The half-pixel inset keeps the 1 px stroke inside the box, and on whole pixels when the
    // button's height is even.
    g.drawRoundedRectangle (0.5f, y0 + 0.5f, 15.0f, 15.0f, 4.0f, 1.0f);

    if (button.hasKeyboardFocus (false))
        drawFocusRing (g, button.getLocalBounds().toFloat(), 6.0f);

    if (button.getToggleState())
    {
        juce::Path tick;
        tick.startNewSubPath (4.0f, y0 + 8.0f);
        tick.lineTo (7.0f, y0 + 11.5f);
        tick.lineTo (12.0f, y0 + 4.5f);

        g.setColour (Palette::text);
        g.strokePath (tick, juce::PathStrokeType (1.8f, juce::PathStrokeType::mitered,
                                                  juce::PathStrokeType::butt));
    }

    g.setColour (Palette::textDim);
    g.setFont (uiFont (9.0f, false));
    // The label starts 10 px to the right of the box and uses the remaining width.
    drawWrappedText (g, button.getButtonText(), { 26, 0, w - 26, button.getHeight() }, juce::Justification::centredLeft);
}

void Look::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor&)
{
    g.setColour (Palette::field);
    // The radius matches the one passed for the focus ring in drawTextEditorOutline, so the ring
    // follows the field's edge.
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 6.0f);
}

void Look::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // Focus on a child of the editor counts too. A read-only editor gets no ring, and without
    // focus no outline is drawn at all.
    if (editor.hasKeyboardFocus (true) && ! editor.isReadOnly())
        drawFocusRing (g, { 0.0f, 0.0f, (float) width, (float) height }, 6.0f);
}

void Look::drawIcon (juce::Graphics& g, const juce::String& key, juce::Rectangle<float> box)
{
    juce::Path p;

    // Each call starts a new sub-path, so several calls build separate strokes in one icon. The
    // list must not be empty, as its first point is read unchecked.
    const auto polyline = [&p] (std::initializer_list<juce::Point<float>> points) {
        auto it = points.begin();
        p.startNewSubPath (*it);

        for (++it; it != points.end(); ++it)
            p.lineTo (*it);
    };

    if (key == "plugins")
    {
        // The first point is spelled out because the list's element type is deduced from it. The
        // squares span 1 to 6.5 and 7.5 to 13, leaving 1 px between them and at the box's edges.
        for (auto corner : {
                 juce::Point<float> (1.0f, 1.0f),
                 { 1.0f, 7.5f },
                 { 7.5f, 1.0f },
                 { 7.5f, 7.5f }
        })
            p.addRoundedRectangle (corner.x, corner.y, 5.5f, 5.5f, 1.2f);
    }
    else if (key == "reaktor")
    {
        polyline ({
            { 2.5f, 5.0f },
            { 2.5f, 9.0f }
        });
        polyline ({
            { 5.5f, 2.0f  },
            { 5.5f, 12.0f }
        });
        polyline ({
            { 8.5f, 4.0f  },
            { 8.5f, 10.0f }
        });
        polyline ({
            { 11.5f, 6.0f },
            { 11.5f, 8.0f }
        });
    }
    else if (key == "updates")
    {
        polyline ({
            { 7.0f, 1.0f },
            { 7.0f, 9.0f }
        });
        polyline ({
            { 3.5f,  6.0f },
            { 7.0f,  9.5f },
            { 10.5f, 6.0f }
        });
        polyline ({
            { 2.0f,  12.5f },
            { 12.0f, 12.5f }
        });
    }
    else if (key == "shop")
    {
        polyline ({
            { 0.5f,  1.5f },
            { 2.6f,  1.5f },
            { 4.2f,  9.0f },
            { 11.5f, 9.0f },
            { 12.8f, 3.8f },
            { 3.0f,  3.8f }
        });
        p.addEllipse (4.4f, 10.6f, 2.2f, 2.2f);
        p.addEllipse (9.6f, 10.6f, 2.2f, 2.2f);
    }
    else if (key == "news")
    {
        p.addStar ({ 7.0f, 7.4f }, 5, 2.9f, 6.3f, -juce::MathConstants<float>::halfPi);
    }
    else if (key == "support")
    {
        p.addRoundedRectangle (1.0f, 1.5f, 12.0f, 8.5f, 2.0f);
        polyline ({
            { 4.0f, 10.0f },
            { 4.0f, 13.0f },
            { 7.0f, 10.0f }
        });
    }
    else if (key == "signout")
    {
        polyline ({
            { 6.0f, 2.0f  },
            { 2.0f, 2.0f  },
            { 2.0f, 12.0f },
            { 6.0f, 12.0f }
        });
        polyline ({
            { 5.0f,  7.0f },
            { 12.0f, 7.0f }
        });
        polyline ({
            { 9.0f,  4.0f  },
            { 12.0f, 7.0f  },
            { 9.0f,  10.0f }
        });
    }
    else
    {
        // An unknown key draws nothing.
        return;
    }

    // The path is only moved to the box's top left corner, never scaled, so a box of another size
    // doesn't change the icon's size.
    g.strokePath (p, juce::PathStrokeType (1.3f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded),
                  juce::AffineTransform::translation (box.getX(), box.getY()));
}

} // namespace pellory
