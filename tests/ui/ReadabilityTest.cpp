/*
 * Checks that the hub's texts can be read: enough contrast between the palette's colours, enough
 * room for the labels in four languages, and a hover that changes brightness only. Contrast is
 * computed from the colours alone. The room is measured on a real MainComponent, built anew for
 * each language and reached through a WindowDriver, with bold fonts because they take the most
 * width. The hover test draws a button's text into images and compares their pixels.
 */
#include "ui/WindowDriver.h"
#include "text/Translate.h"
#include "ui/UiTestSupport.h"
#include "support/Sandbox.h"
#include "text/Language.h"
#include "ui/Look.h"
#include "ui/Palette.h"
#include "ui/ProductArtwork.h"
#include "ui/UiFont.h"

namespace pellory
{
namespace
{
/** WCAG 2 relative luminance and contrast ratio. */
double luminance (juce::Colour c)
{
    // Turns an 8-bit sRGB value into linear light. Values up to 10 take the straight branch, as 10
    // / 255 is about 0.0392; from 11 on the power curve applies.
    const auto channel = [] (juce::uint8 v) {
        const auto s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow ((s + 0.055) / 1.055, 2.4);
    };

    // The weights add up to 1, so white gives 1 and black gives 0.
    return 0.2126 * channel (c.getRed()) + 0.7152 * channel (c.getGreen()) + 0.0722 * channel (c.getBlue());
}

double contrast (juce::Colour a, juce::Colour b)
{
    const auto la = luminance (a), lb = luminance (b);
    // The lighter colour goes on top, so the order of the arguments does not matter. White on
    // black gives 1.05 / 0.05 = 21, and equal colours give 1.
    return (juce::jmax (la, lb) + 0.05) / (juce::jmin (la, lb) + 0.05);
}

float textWidth (const juce::Font& font, const juce::String& text)
{
    return font.getStringWidthFloat (text);
}

// Sets the process-wide translations for one scope. Column 0 is French, the language of the source
// texts, and installs nothing, so it relies on no mappings being set already. JUCE takes ownership
// of the new object, and the destructor goes back to no mappings rather than to earlier ones.
struct ScopedLanguage
{
    explicit ScopedLanguage (int column)
    {
        if (column != 0)
            juce::LocalisedStrings::setCurrentMappings (new juce::LocalisedStrings (buildTranslationText (column), false));
    }

    ~ScopedLanguage() { juce::LocalisedStrings::setCurrentMappings (nullptr); }
};
} // namespace

TEST (ReadabilityTest, EveryTextColourReadsOnEveryBackgroundItIsDrawnOn)
{
    // The badge on Reaktor pictures: its backdrop over the brightest picture possible.
    const auto badgeBackdrop = juce::Colours::white.overlaidWith (Palette::window.withAlpha (reaktorBadgeAlpha));

    struct Pair
    {
        const char* name;
        juce::Colour text, background;
    };
    const Pair pairs[] = {
        { "main text on window",                                Palette::text,      Palette::window  },
        { "main text on panel (card names, news titles)",       Palette::text,      Palette::panel   },
        { "main text on field (typed text, secondary buttons)", Palette::text,      Palette::field   },
        { "dim on window (footer, panel status)",               Palette::textDim,   Palette::window  },
        { "dim on sidebar (sidebar items, the cross)",          Palette::textDim,   Palette::sidebar },
        { "dim on panel (card status, news bodies)",            Palette::textDim,   Palette::panel   },
        { "dim on field (newsletter label beside its box)",     Palette::textDim,   Palette::field   },
        { "muted on sidebar (free-section label)",              Palette::textMuted, Palette::sidebar },
        { "muted on window (VERSION and PRICE captions)",       Palette::textMuted, Palette::window  },
        { "muted on panel (news dates)",                        Palette::textMuted, Palette::panel   },
        { "muted on field (placeholders)",                      Palette::textMuted, Palette::field   },
        { "ink on the light fill (primary buttons, badge)",     Palette::ink,       Palette::text    },
        { "dim on the Reaktor badge",                           Palette::textDim,   badgeBackdrop    },
    };

    for (const auto& p : pairs)
    {
        SCOPED_TRACE (p.name);
        // 4.5 is the WCAG AA minimum for text of normal size.
        EXPECT_GE (contrast (p.text, p.background), 4.5);
    }

    // The hues stay the palette's own: only lightness was raised.
    EXPECT_NEAR (Palette::textMuted.getHue(), juce::Colour (0xff4b5164).getHue(), 0.01f);
    // Hue runs from 0 to 1 here, so the tolerance of 0.01 is 3.6 degrees.
    EXPECT_NEAR (Palette::textDim.getHue(), juce::Colour (0xff868da0).getHue(), 0.01f);
}

using ReadabilityScreenTest = SandboxTest;

TEST_F (ReadabilityScreenTest, SidebarFilterBadgeAndFooterTextsFitInBoldInEveryLanguage)
{
    const char* languages[] = { "French", "English", "Spanish", "German" };

    for (int column = 0; column < 4; ++column)
    {
        SCOPED_TRACE (languages[column]);
        // Being declared first, it is also destroyed last, after the window that uses its
        // translations.
        ScopedLanguage language (column); // before the buttons are built: they translate once
        MainComponent mc (sandboxSettings (sandbox.root()));
        WindowDriver p (mc);

        // Selected items are drawn bold; the text area starts after the 26-pixel icon.
        for (auto* b : { &p.pluginsButton(), &p.reaktorButton(), &p.updatesButton(), &p.newsButton(),
                         &p.shopButton(), &p.supportButton(), &p.signOutButton() })
        {
            SCOPED_TRACE (b->getButtonText());
            const auto size = (float) (int) b->getProperties()["size"];
            // Leaves 142 pixels for the text. The size is the one the button itself carries, so
            // the check follows a change of font size.
            EXPECT_LE (textWidth (uiFont (size, true), b->getButtonText()), 168.0f - 26.0f);
        }

        const std::pair<juce::TextButton*, int> filters[] = {
            { &p.allButton(),       60  },
            { &p.installedButton(), 90  },
            { &p.availableButton(), 110 }
        };

        for (const auto& f : filters)
        {
            SCOPED_TRACE (f.first->getButtonText());
            EXPECT_LE (textWidth (uiFont (13.0f, true), f.first->getButtonText()), (float) f.second);
        }

        // The badge never covers its label, even when the label is drawn bold.
        const auto labelEnd = 16.0f + 26.0f + textWidth (uiFont (12.0f, true), p.newsButton().getButtonText());
        // The label starts at 16 + 26 = 42, and the badge must begin at least 2 pixels after its
        // end. Its right edge may reach 184, which is the left margin of 16 plus the item width of
        // 168.
        const auto badge = p.badgeBounds();
        EXPECT_GE ((float) badge.getX(), labelEnd + 2.0f);
        EXPECT_LE (badge.getRight(), 184);
        EXPECT_LE (textWidth (uiFont (8.0f, true), TRANS ("Nouveau")), (float) badge.getWidth() - 4.0f);

        // Section label, page titles and the footer label fit their boxes.
        EXPECT_LE (textWidth (uiFont (9.0f, true), TRANS ("GRATUIT")), 168.0f);

        for (auto* title : { "Nouveautés", "Mises à jour", "Ensembles Reaktor", "Plugins" })
            EXPECT_LE (textWidth (uiFont (15.0f, true), TRANS (title)), 300.0f) << title;
    }
}

TEST (ReadabilityTest, HoverBrightensAFlatButtonWithoutChangingItsWeight)
{
    Look look;
    juce::TextButton button ("/home/demo/Applications/Quorvane");
    button.setLookAndFeel (&look);
    button.getProperties().set ("flat", true);
    button.getProperties().set ("size", 10);
    // Sized from the regular weight, so a hover that turned bold would need more room than the
    // button was given for its text.
    const auto plainWidth = (int) uiFont (10.0f, false).getStringWidthFloat (button.getButtonText());
    button.setSize (plainWidth + 20, 30); // the footer's sizing

    // Draws the text alone on a transparent image, so a pixel's alpha shows how much of it a glyph
    // covers.
    const auto draw = [&] (bool highlighted) {
        juce::Image image (juce::Image::ARGB, button.getWidth(), button.getHeight(), true);
        juce::Graphics g (image);
        look.drawButtonText (g, button, highlighted, false);
        return image;
    };

    const auto normal = draw (false);
    const auto hovered = draw (true);
    EXPECT_EQ (inkedColumns (hovered), inkedColumns (normal)) << "same glyphs, nothing cut, nothing moves";
    // Finds the text colour from its most opaque pixel, since the smoothed edges of glyphs are
    // only partly covered. Alpha is then set to full so that the result can be compared with a
    // palette colour; an image without ink would give black.
    const auto strongest = [] (const juce::Image& image) {
        juce::Colour best (0x00000000);

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getAlpha() > best.getAlpha())
                    best = image.getPixelAt (x, y);

        return best.withAlpha (1.0f);
    };

    EXPECT_EQ (strongest (normal), Palette::textDim);
    EXPECT_EQ (strongest (hovered), Palette::text) << "hover is marked by brightness";
    // The button only borrows the look, so it lets go before either is destroyed.
    button.setLookAndFeel (nullptr);
}

} // namespace pellory
