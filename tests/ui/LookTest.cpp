/*
 * Checks the custom look by drawing into transparent images and reading pixels back. Most tests
 * walk a table of states, draw each one and compare sampled pixels with the palette. Flat buttons
 * are painted as whole components that have the look attached, while for the other controls the
 * test calls the look's drawing methods directly and passes the hover and press flags itself.
 * Since the images start out clear, an alpha of zero proves that nothing was drawn at a point, and
 * the leftmost inked column tells where text or an icon begins.
 */
#include "ui/UiTestSupport.h"
#include "ui/Look.h"
#include "ui/Palette.h"
#include <gtest/gtest.h>

namespace pellory
{
namespace
{
/** A transparent image with one operation of the look drawn into it. */
template <typename Paint>
juce::Image drawInto (int w, int h, Paint&& paint)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    juce::Graphics g (image);
    paint (g);
    return image;
}

bool isInked (const juce::Image& image, int x, int y)
{
    // The threshold of 40 out of 255 skips the faint fringe that antialiasing leaves around glyphs
    // and lines, which would shift a measured edge by a pixel.
    return image.getPixelAt (x, y).getAlpha() > 40;
}

/** The most opaque pixel of a region. */
juce::Colour strongestPixel (const juce::Image& image, juce::Rectangle<int> area)
{
    // Glyph edges blend into the background, so only the most opaque pixel shows the true text
    // colour, including its own alpha when the text is translucent. Ties keep the first pixel in
    // reading order, and an area without ink returns transparent black.
    juce::Colour best (0x00000000);

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > best.getAlpha())
                best = image.getPixelAt (x, y);

    return best;
}

// The tolerance absorbs rounding. ARGB images store colours multiplied by their alpha, so a
// translucent colour comes back slightly changed when it is read.
void expectColourNear (juce::Colour actual, juce::Colour expected, int tolerance = 2)
{
    EXPECT_NEAR (actual.getAlpha(), expected.getAlpha(), tolerance) << actual.toString() << " vs " << expected.toString();
    EXPECT_NEAR (actual.getRed(), expected.getRed(), tolerance) << actual.toString() << " vs " << expected.toString();
    EXPECT_NEAR (actual.getGreen(), expected.getGreen(), tolerance) << actual.toString() << " vs " << expected.toString();
    EXPECT_NEAR (actual.getBlue(), expected.getBlue(), tolerance) << actual.toString() << " vs " << expected.toString();
}

// A button with the flat property set, painted through the given look. The look is only borrowed,
// so it has to be declared before this object in order to outlive it.
struct FlatButton
{
    FlatButton (Look& look, const juce::String& text, int w, int h)
        : button (text)
    {
        button.setLookAndFeel (&look);
        button.setSize (w, h);
        button.getProperties().set ("flat", true);
    }

    ~FlatButton() { button.setLookAndFeel (nullptr); }

    juce::Image paint() { return paintToImage (button); }

    juce::TextButton button;
};
} // namespace

TEST (LookTest, FlatButtonReservesIconSpaceForEveryNonEmptyKey)
{
    Look look;

    struct Case
    {
        const char* icon;
        bool iconInk;
        // Inclusive bounds for the leftmost column with text ink. The few columns of slack allow
        // for the blank space a font leaves before its first letter.
        int firstTextColumnAtLeast, firstTextColumnAtMost;
    };
    const Case cases[] = {
        { "",        false, 0,  3  }, // no key: the text starts at the left edge
        { "nothing", false, 26, 29 }, // unknown key: no icon, space still reserved
        { "Plugins", false, 26, 29 }, // keys are case-sensitive
        { "plugins", true,  26, 29 },
        { "signout", true,  26, 29 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("icon \"") + c.icon + "\"");
        FlatButton b (look, "Tous", 200, 30);
        b.button.getProperties().set ("left", true);
        b.button.getProperties().set ("icon", c.icon);
        const auto image = b.paint();

        // Finds the first inked column at or after a given one, going column by column. It returns
        // -1 when there is none, which fails every lower bound in the table, even the 0 of the
        // first case.
        const auto inkedFrom = [&image] (int from) {
            for (int x = from; x < image.getWidth(); ++x)
                for (int y = 0; y < image.getHeight(); ++y)
                    if (isInked (image, x, y))
                        return x;

            return -1;
        };

        // Skipped without a key, because the text then starts in these same columns and would be
        // taken for an icon.
        if (juce::String (c.icon).isNotEmpty())
        {
            const int firstInk = inkedFrom (0);
            // For an unknown key the first ink is the text itself, near column 26, so the range
            // test gives false, just as iconInk expects.
            EXPECT_EQ (firstInk >= 0 && firstInk < 16, c.iconInk) << "icon drawn in the 14-pixel box";
        }

        // The text is the only ink to the right of the icon box.
        const int firstText = inkedFrom (juce::String (c.icon).isEmpty() ? 0 : 16);
        EXPECT_GE (firstText, c.firstTextColumnAtLeast);
        EXPECT_LE (firstText, c.firstTextColumnAtMost);
    }
}

TEST (LookTest, FlatButtonTextIsCentredUnlessLeft)
{
    Look look;
    FlatButton b (look, "Tous", 200, 30);
    // The midpoint of the inked columns should be half of the 200-pixel width. The text does not
    // fill its advance width exactly, hence the margin of 3.
    const auto centred = inkedColumns (b.paint());
    EXPECT_NEAR ((centred.getStart() + centred.getEnd()) / 2, 100, 3);

    // Set on the button already painted once: the property has to be read at each paint, not when
    // the button is made.
    b.button.getProperties().set ("left", true);
    EXPECT_LE (inkedColumns (b.paint()).getStart(), 3);
}

TEST (LookTest, FlatButtonUnderlineOnlyWhenToggledOn)
{
    Look look;

    struct Case
    {
        const char* name;
        bool on, underline, bar;
        juce::Colour textColour;
    };
    const Case cases[] = {
        { "on, underline",    true,  true,  true,  Palette::text    },
        { "on, no underline", true,  false, false, Palette::text    },
        { "off, underline",   false, true,  false, Palette::textDim },
        { "off",              false, false, false, Palette::textDim },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FlatButton b (look, juce::String::fromUTF8 ("Installés"), 120, 30);
        b.button.setToggleState (c.on, juce::dontSendNotification);
        b.button.getProperties().set ("underline", c.underline);
        const auto image = b.paint();

        // Both ends and the middle, on the last two rows of a button 30 pixels high: the bar has
        // to span the whole width, not just the text.
        for (int x : { 0, 60, 119 })
            for (int y : { 28, 29 })
            {
                SCOPED_TRACE ("pixel " + juce::String (x) + "," + juce::String (y));
                if (c.bar)
                {
                    EXPECT_EQ (image.getPixelAt (x, y), c.textColour);
                }
                else
                {
                    EXPECT_EQ (image.getPixelAt (x, y).getAlpha(), 0);
                }
            }

        EXPECT_EQ (image.getPixelAt (60, 27).getAlpha(), 0) << "the bar is 2 pixels high";

        // The text's fully covered pixels carry the state's colour.
        expectColourNear (strongestPixel (image, { 0, 0, 120, 26 }), c.textColour, 3);
    }
}

TEST (LookTest, FlatButtonIgnoresTheEnabledState)
{
    Look look;
    FlatButton b (look, "Boutique", 120, 30);
    // With an icon set, the comparison covers the icon's drawing as well as the text's.
    b.button.getProperties().set ("icon", "shop");
    const auto enabled = b.paint();
    b.button.setEnabled (false);
    const auto disabled = b.paint();

    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 120; ++x)
            ASSERT_EQ (enabled.getPixelAt (x, y), disabled.getPixelAt (x, y)) << x << "," << y;
}

TEST (LookTest, NarrowFlatButtonWithIconHasNoRoomForText)
{
    Look look;
    // The icon and its gap push the text to about column 26, which lies past the end of a button
    // 20 pixels wide, so the space left for text is less than nothing.
    FlatButton b (look, juce::String::fromUTF8 ("Nouveautés"), 20, 30);
    b.button.getProperties().set ("icon", "news");
    const auto image = b.paint();

    const auto inked = inkedColumns (image);
    EXPECT_EQ (inked.getStart(), 0) << "the star's left tip reaches the edge";
    EXPECT_LE (inked.getEnd(), 14) << "nothing but the icon is drawn";
}

TEST (LookTest, ButtonBackgroundByStyleAndState)
{
    Look look;

    struct Case
    {
        const char* name;
        bool primary, enabled, over, down;
        juce::Colour fill;
    };
    // Fills written out (brighter by k: each channel moves 1 - 1/(1+k) of the way to white), so
    // that the expectation does not reproduce the Look's own arithmetic.
    const Case cases[] = {
        { "secondary",              false, true,  false, false, Palette::field                   },
        { "secondary, over",        false, true,  true,  false, juce::Colour (0xff2d3037)        },
        { "secondary, down",        false, true,  false, true,  juce::Colour (0xff3a3d44)        },
        { "secondary, down wins",   false, true,  true,  true,  juce::Colour (0xff3a3d44)        },
        { "secondary, disabled",    false, false, false, false, Palette::field.withAlpha (0.35f) },
        { "primary",                true,  true,  false, false, Palette::text                    },
        { "primary, over",          true,  true,  true,  false, juce::Colour (0xffedf0f5)        },
        { "primary, disabled",      true,  false, false, false, Palette::text.withAlpha (0.35f)  },
        { "primary, disabled wins", true,  false, true,  true,  Palette::text.withAlpha (0.35f)  },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::TextButton button ("Se connecter");
        button.setSize (200, 34);
        button.setEnabled (c.enabled);
        button.getProperties().set ("primary", c.primary);

        const auto image = drawInto (200, 34, [&] (juce::Graphics& g) {
            // Red is passed as the background colour because no expected fill contains it: the
            // look must ignore this argument and choose by the button's properties.
            look.drawButtonBackground (g, button, juce::Colours::red, c.over, c.down);
        });

        expectColourNear (image.getPixelAt (100, 17), c.fill);
        // Close to the top edge but clear of the rounded corner, so a border or a gradient would
        // show here as a difference from the middle.
        expectColourNear (image.getPixelAt (8, 2), c.fill);
        EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0) << "rounded corner";
    }

    juce::TextButton flat ("Tous");
    flat.setSize (100, 30);
    flat.getProperties().set ("flat", true);
    // Primary, hovered and pressed at once: the flat property has to win over everything that
    // would otherwise fill the background.
    flat.getProperties().set ("primary", true);
    const auto image = drawInto (100, 30, [&] (juce::Graphics& g) { look.drawButtonBackground (g, flat, {}, true, true); });
    EXPECT_EQ (image.getPixelAt (50, 15).getAlpha(), 0) << "a flat button has no background";
}

TEST (LookTest, ButtonTextColourAndAlpha)
{
    Look look;

    struct Case
    {
        const char* name;
        bool primary, enabled;
        juce::Colour text;
    };
    // Primary text uses the ink colour because its background is filled with Palette::text, where
    // normal text would vanish. Disabled text is dimmed to 40 % alpha, a little stronger than the
    // 35 % of the background.
    const Case cases[] = {
        { "secondary",          false, true,  Palette::text                  },
        { "secondary disabled", false, false, Palette::text.withAlpha (0.4f) },
        { "primary",            true,  true,  Palette::ink                   },
        { "primary disabled",   true,  false, Palette::ink.withAlpha (0.4f)  },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::TextButton button ("Se connecter");
        button.setSize (200, 34);
        button.setEnabled (c.enabled);
        button.getProperties().set ("primary", c.primary);

        const auto image = drawInto (200, 34, [&] (juce::Graphics& g) { look.drawButtonText (g, button, false, false); });
        // Only the text was drawn, without its background, so the whole image can be searched for
        // the text colour.
        expectColourNear (strongestPixel (image, { 0, 0, 200, 34 }), c.text, 3);

        const auto inked = inkedColumns (image);
        EXPECT_NEAR ((inked.getStart() + inked.getEnd()) / 2, 100, 3) << "centred";
    }

    juce::TextButton any;
    // The font size is fixed: a button 80 pixels high still gets 12, and one 10 pixels high still
    // gets bold.
    EXPECT_FLOAT_EQ (look.getTextButtonFont (any, 80).getHeight(), 12.0f);
    EXPECT_TRUE (look.getTextButtonFont (any, 10).isBold());
}

TEST (LookTest, ToggleButtonBoxTickAndLabel)
{
    Look look;
    juce::ToggleButton toggle ("Recevoir les offres");
    // The box is 16 pixels square and centred vertically, so its top y0 is (32 - 16) / 2 = 8.
    toggle.setSize (320, 32); // y0 = 8

    struct Case
    {
        const char* name;
        bool on, over;
        juce::Colour outline;
        bool tick;
    };
    const Case cases[] = {
        { "off",       false, false, Palette::textMuted, false },
        { "off, over", false, true,  Palette::textDim,   false },
        { "on",        true,  false, Palette::textMuted, true  },
        { "on, over",  true,  true,  Palette::textDim,   true  },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        toggle.setToggleState (c.on, juce::dontSendNotification);
        // The hover flag comes from the table and the tick from the button's own toggle state. The
        // outline must follow only the first of them, the tick only the second.
        const auto image = drawInto (320, 32, [&] (juce::Graphics& g) { look.drawToggleButton (g, toggle, c.over, false); });

        // Row 7 is the last one above the box. The next two samples are the outermost columns of
        // the box, 0 and 15, at half its height.
        EXPECT_EQ (image.getPixelAt (8, 7).getAlpha(), 0) << "above the box";
        expectColourNear (image.getPixelAt (0, 16), c.outline, 3);
        expectColourNear (image.getPixelAt (15, 16), c.outline, 3);
        // This point is inside the box but above the tick, so it keeps the fill colour even when
        // the toggle is on.
        EXPECT_EQ (image.getPixelAt (8, 12), Palette::field) << "inside the box";

        if (c.tick)
            expectColourNear (image.getPixelAt (7, 19), Palette::text, 40); // the tick's corner at (7, y0 + 11.5)
        else
        {
            EXPECT_EQ (image.getPixelAt (7, 19), Palette::field);
        }

        // The label keeps its colour in every state.
        expectColourNear (strongestPixel (image, { 26, 0, 294, 32 }), Palette::textDim, 3);
        // Columns 16 to 25 lie between the box and the label at 26. Positions in the clipped image
        // count from 0, so any ink there gives 0 or more and only a blank strip gives -1.
        EXPECT_LE (inkedColumns (image.getClippedImage ({ 16, 0, 10, 32 })).getStart(), -1) << "gap before the label";
    }
}

TEST (LookTest, ScrollbarDrawsOnlyAThinThumb)
{
    Look look;
    // Made vertical, yet also used for the horizontal case: the drawing has to go by the flag
    // passed in and not by the bar's own orientation.
    juce::ScrollBar bar (true);

    struct Case
    {
        const char* name;
        bool vertical, over, down;
        float alpha;
    };
    // The last case has pressed without hovered, as during a drag that has left the bar; it must
    // still be as strong as both together.
    const Case cases[] = {
        { "vertical, idle",        true,  false, false, 0.16f },
        { "vertical, over",        true,  true,  false, 0.30f },
        { "vertical, down",        true,  true,  true,  0.38f },
        { "horizontal, down only", false, false, true,  0.38f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const int w = c.vertical ? 10 : 200, h = c.vertical ? 200 : 10;
        const auto image = drawInto (w, h, [&] (juce::Graphics& g) {
            // The thumb starts at 50 and is 60 long, so it covers 50 to 110: position 80 is its
            // middle, while 20 and 150 lie well outside it.
            look.drawScrollbar (g, bar, 0, 0, w, h, c.vertical, 50, 60, c.over, c.down);
        });

        const auto expected = juce::Colours::white.withAlpha (c.alpha);

        for (int across = 0; across < 10; ++across)
        {
            SCOPED_TRACE ("across " + juce::String (across));
            // Swaps the axes for a horizontal bar, so that the same checks serve both
            // orientations.
            const auto at = [&] (int along) { return c.vertical ? image.getPixelAt (across, along) : image.getPixelAt (along, across); };

            // Of the 10 pixels across, the thumb takes the middle four, 3 to 6, with three clear
            // ones on either side.
            if (across >= 3 && across <= 6)

            {
                expectColourNear (at (80), expected);
            }
            else
            {
                EXPECT_EQ (at (80).getAlpha(), 0);
            }

            EXPECT_EQ (at (20).getAlpha(), 0) << "no track before the thumb";
            EXPECT_EQ (at (150).getAlpha(), 0) << "no track after the thumb";
        }
    }
}

TEST (LookTest, EditorsAreFilledAndNeverOutlined)
{
    Look look;
    juce::TextEditor editor;
    editor.setLookAndFeel (&look);
    editor.setSize (320, 36);

    const auto image = drawInto (320, 36, [&] (juce::Graphics& g) {
        // Drawn in this order so that an outline, if there were one, would cover the fill at the
        // edge and show in the first check.
        look.fillTextEditorBackground (g, 320, 36, editor);
        look.drawTextEditorOutline (g, 320, 36, editor);
    });

    EXPECT_EQ (image.getPixelAt (1, 18), Palette::field) << "no outline at the edge";
    EXPECT_EQ (image.getPixelAt (160, 0), Palette::field);
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0) << "rounded corner";
    editor.setLookAndFeel (nullptr);
}

TEST (LookTest, IconShapes)
{
    // Drawn ten times larger so that a point of the 14 × 14 box is a 10 × 10 block.
    struct Case
    {
        const char* key;
        // Sample points in the coordinates of the icon's own 14 × 14 box. The empty ones matter as
        // much as the inked ones: a filled blob would pass with inked points alone.
        std::vector<juce::Point<float>> inked, empty;
    };
    // For "plugins", height 3.7 has ink at x = 1 and x = 6.5 but none at 3.7 between them, so the
    // shape there must be an outline and not a solid block.
    const Case cases[] = {
        { "plugins", { { 1, 3.7f }, { 6.5f, 3.7f }, { 3.7f, 7.5f }, { 13, 10 } },                                             { { 3.7f, 3.7f }, { 10.2f, 10.2f } }       },
        // (the round caps reach 0.65 past the ends of each line)
        { "reaktor", { { 2.5f, 7 }, { 5.5f, 2.5f }, { 8.5f, 9.5f }, { 11.5f, 7 }, { 11.5f, 8.4f }, { 2.5f, 4.6f } },          { { 2.5f, 11 }, { 11.5f, 4 }, { 4, 7 } }   },
        { "updates", { { 7, 2 }, { 4, 6.5f }, { 10, 6.5f }, { 2.5f, 12.5f }, { 11.5f, 12.5f } },                              { { 3, 3 }, { 7, 11 } }                    },
        { "shop",    { { 1.5f, 1.5f }, { 3.4f, 5 }, { 8, 9 }, { 12.2f, 6 }, { 8, 3.8f }, { 5.5f, 10.6f }, { 10.7f, 12.8f } }, { { 8, 6.4f }, { 13, 12 } }                },
        { "news",    { { 1.2f, 7.4f }, { 5.05f, 13.3f }, { 12.0f, 3.8f }, { 9.9f, 7.4f } },                                   { { 7, 7.4f }, { 12.8f, 7.4f }, { 1, 1 } } },
        { "support", { { 1, 5 }, { 13, 5 }, { 7, 1.5f }, { 4, 12 }, { 5.5f, 11.5f } },                                        { { 7, 6 }, { 10, 12.5f } }                },
        { "signout", { { 2, 7 }, { 4, 2 }, { 4, 12 }, { 8, 7 }, { 10.5f, 5.5f }, { 10.5f, 8.5f } },                           { { 4, 4.5f }, { 12, 2 } }                 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.key);
        // The box sits one unit in from the edge, in an image of 16 × 16 units, so strokes that
        // reach slightly past the box are not cut off.
        const auto image = drawInto (160, 160, [&] (juce::Graphics& g) {
            g.addTransform (juce::AffineTransform::scale (10.0f));
            g.setColour (juce::Colours::white);
            Look::drawIcon (g, c.key, { 1.0f, 1.0f, 14.0f, 14.0f });
        });

        for (auto p : c.inked)
        {
            SCOPED_TRACE ("inked at " + p.toString());
            // Adds the one-unit margin and then the scale: the point (5.5, 2.5) is read at pixel
            // (65, 35).
            EXPECT_TRUE (isInked (image, (int) ((p.x + 1) * 10), (int) ((p.y + 1) * 10)));
        }

        for (auto p : c.empty)
        {
            SCOPED_TRACE ("empty at " + p.toString());
            // Stricter than the inked check: no trace of colour is allowed here, not even a faint
            // antialiased edge.
            EXPECT_EQ (image.getPixelAt ((int) ((p.x + 1) * 10), (int) ((p.y + 1) * 10)).getAlpha(), 0);
        }
    }
}

TEST (LookTest, UnknownIconKeyDrawsNothing)
{
    // "News" and " news" differ from a valid key only by case or a leading space, so they show
    // that keys are compared exactly, without trimming.
    for (auto key : { "", "News", "settings", " news" })
    {
        SCOPED_TRACE (juce::String ("key \"") + key + "\"");
        const auto image = drawInto (14, 14, [&] (juce::Graphics& g) {
            g.setColour (juce::Colours::white);
            Look::drawIcon (g, key, { 0.0f, 0.0f, 14.0f, 14.0f });
        });
        // inkedColumns gives a start of -1 for an image without ink.
        EXPECT_EQ (inkedColumns (image).getStart(), -1);
    }
}

} // namespace pellory
