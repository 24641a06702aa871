/*
 * Checks that text in the window wraps between words, is not squeezed sideways and stays inside
 * the space meant for it. The first two tests paint a real component through GlyphRecorder, which
 * notes each glyph while painting it as usual, and then measure the recorded list with narrowest
 * and linesBetween. Both run once for each of four languages, installed by ScopedLanguage before
 * the window is built. The last test examines the glyph arrangement from wrappedText directly,
 * without painting.
 */
#include "ui/WindowDriver.h"
#include "text/Translate.h"
#include "ui/ProductFixtures.h"
#include "ui/SignedInHub.h"
#include "ui/UiTestSupport.h"
#include "support/Sandbox.h"
#include "text/Language.h"
#include "ui/UiFont.h"
#include <set>

namespace pellory
{
namespace
{
/** Paints like the software renderer and notes every glyph: its font's horizontal scale and
    where it lies in the painted image. */
class GlyphRecorder : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    struct Glyph
    {
        // The position fields below are in image pixels, with y growing downwards, so top is
        // smaller than baseline and bottom is larger.
        juce::juce_wchar character; // as drawn (glyph number, which is the character for Latin text)
        float horizontalScale, baseline, top, bottom, x;
    };

    explicit GlyphRecorder (const juce::Image& image) : LowLevelGraphicsSoftwareRenderer (image) {}

    void drawGlyph (int glyphNumber, const juce::AffineTransform& t) override
    {
        const auto& font = getFont();
        // The glyph's own transform knows nothing of the component it belongs to. Joining it with
        // the context's current transform gives a position in the whole image, so glyphs from
        // different child components can be compared.
        const auto at = stack->transform.getTransformWith (t);
        const auto baseline = at.getTranslationY();
        // Top and bottom come from the font's ascent and descent, not from the glyph's outline: a
        // baseline at 100 with a descent of 2 gives a bottom of 102 even for a letter without a
        // tail.
        glyphs.push_back ({ (juce::juce_wchar) glyphNumber, font.getHorizontalScale(), baseline,
                            baseline - font.getAscent(), baseline + font.getDescent(), at.getTranslationX() });
        LowLevelGraphicsSoftwareRenderer::drawGlyph (glyphNumber, t);
    }

    std::vector<Glyph> glyphs;
};

std::vector<GlyphRecorder::Glyph> glyphsOf (juce::Component& c)
{
    // The image has the component's own size, so recorded positions are also coordinates within
    // that component.
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    GlyphRecorder recorder (image);
    juce::Graphics g (recorder);
    // Paints the children as well, so text in nested components is recorded too.
    c.paintEntireComponent (g, true);
    return recorder.glyphs;
}

float narrowest (const std::vector<GlyphRecorder::Glyph>& glyphs)
{
    // Starting at 1 means that an empty list gives 1 and that widened text is ignored. A check on
    // this value therefore proves nothing about text being present; the line counts do that.
    auto least = 1.0f;

    for (const auto& g : glyphs)
        least = juce::jmin (least, g.horizontalScale);

    return least;
}

/** The distinct baselines of the glyphs within a band of the image. */
int linesBetween (const std::vector<GlyphRecorder::Glyph>& glyphs, float top, float bottom)
{
    // Rounding joins baselines that differ by a fraction, so 99.8 and 100.2 are one line. Texts
    // side by side on the same baseline also count once, and the band's own limits are excluded.
    std::set<int> baselines;

    for (const auto& g : glyphs)
        if (g.baseline > top && g.baseline < bottom)
            baselines.insert (juce::roundToInt (g.baseline));

    return (int) baselines.size();
}

// Installs one translation column for the length of a scope. The mappings are global to the
// process, so the destructor removes them before another language or test begins.
struct ScopedLanguage
{
    explicit ScopedLanguage (int column)
    {
        // Column 0 needs no mappings, because the lookup keys are themselves the French texts. For
        // other columns JUCE takes ownership of the new object and deletes it when the mappings
        // are replaced.
        if (column != 0)
            juce::LocalisedStrings::setCurrentMappings (new juce::LocalisedStrings (buildTranslationText (column), false));
    }

    ~ScopedLanguage() { juce::LocalisedStrings::setCurrentMappings (nullptr); }
};

// The order must match the column numbers given to ScopedLanguage, since these names label the
// failures.
const char* const languages[] = { "French", "English", "Spanish", "German" };
} // namespace

using MessageLayoutTest = SandboxTest;

TEST_F (MessageLayoutTest, FormMessagesWrapOnLinesInsteadOfBeingSqueezed)
{
    // The longest texts the two forms show, in every language.
    const std::pair<const char*, bool> messages[] = {
        { "Données invalides. Vérifie l'e-mail (et 10 caractères minimum pour le mot de passe).",     true  },
        { "Si cette adresse existe, un lien de réinitialisation vient d'être envoyé.",                false },
        { "Compte créé. Confirme ton e-mail (lien reçu), puis connecte-toi.",                         false },
        { "Le registre des installations est occupé par un autre Pellory. Réessaie dans un instant.", true  },
    };

    for (int column = 0; column < 4; ++column)
    {
        ScopedLanguage language (column);
        MainComponent mc (sandboxSettings (sandbox.root()));
        WindowDriver driver (mc);

        for (const auto& [key, signUp] : messages)
        {
            const auto text = TRANS (juce::String::fromUTF8 (key));
            SCOPED_TRACE (juce::String (languages[column]) + ": " + text);
            driver.setSignUpMode (signUp);
            mc.getController().setStatusMessage (text);
            driver.notify();

            const auto glyphs = glyphsOf (mc);
            EXPECT_GE (narrowest (glyphs), 0.9f) << "no text is squeezed sideways";

            // The message starts below the form's last control and keeps every word.
            const auto top = (float) driver.switchModeButton().getBottom();
            // The expected count comes from the same font and text at a width of 320, so it
            // follows the length of each translation instead of being fixed.
            const auto needed = wrappedLineCount (uiFont (10.0f, false), text, 320.0f);
            EXPECT_EQ (linesBetween (glyphs, top, (float) mc.getHeight()), needed);

            for (const auto& g : glyphs)
                ASSERT_LE (g.bottom, (float) mc.getHeight()) << "inside the window";
        }
    }
}

TEST_F (MessageLayoutTest, ACardsTwoLineMessageKeepsClearOfItsButtons)
{
    for (int column = 0; column < 4; ++column)
    {
        SCOPED_TRACE (languages[column]);
        ScopedLanguage language (column);
        SignedInHub hub (sandbox.root(), productsAnswer ({ productJson ("a") }));
        hub.script.route ("/v1/download/a", 400, R"({"error":{"code":"invalid_request"}})"); // fails with a long message
        ASSERT_TRUE (hub.signIn());
        auto& card = *hub.driver->cards()[0];
        hub.controller().install (card.getProduct());
        // The install finishes through the message loop, so the error message can be read only
        // after the job has stopped running.
        ASSERT_TRUE (runMessageLoopUntil ([&] { return ! hub.controller().getJob ("a").running; }));
        hub.driver->notify();

        const auto message = hub.controller().getJob ("a").message;
        SCOPED_TRACE (message);
        ASSERT_GE (wrappedLineCount (uiFont (10.0f, false), message, (float) card.getWidth() - 32.0f), 2)
            << "a message of two lines or more";

        // Positions of children are relative to the card, and so are the glyphs, because the card
        // is painted by itself.
        const auto buttonsTop = (float) card.getButtons().front()->getY();
        const auto glyphs = glyphsOf (card);
        EXPECT_GE (narrowest (glyphs), 0.9f);
        // The band starts at 182 to leave out the card's text higher up. A message that would need
        // more than two lines must still give 3 here.
        EXPECT_EQ (linesBetween (glyphs, 182.0f, buttonsTop), 3) << "the status and two lines of message";

        for (const auto& g : glyphs)
        {
            // Labels on the buttons themselves have lower baselines and are left out of the
            // spacing check.
            if (g.baseline < buttonsTop)
            {
                ASSERT_LE (g.bottom, buttonsTop - 10.0f) << "room above the buttons";
            }
        }
    }
}

TEST_F (MessageLayoutTest, WrappedTextBreaksBetweenWordsAndEndsWhatDoesNotFitWithAnEllipsis)
{
    const auto font = uiFont (10.0f, false);
    const auto lineHeight = font.getHeight();
    const juce::String text ("one two three four five six seven eight nine ten eleven twelve");

    struct Case
    {
        const char* name;
        float width, height;
        int lines;
        bool ellipsis;
    };
    // Three lines at this width: "one two three four five", then the rest on two more.
    const auto width = font.getStringWidthFloat ("one two three four five") + 1.0f;
    // The cases below rely on this count, so a font that breaks the text differently stops the
    // test here.
    ASSERT_EQ (wrappedLineCount (font, text, width), 3);
    const Case cases[] = {
        { "wide enough for one line", 1000.0f, lineHeight,        1, false },
        { "all three lines fit",      width,   lineHeight * 3.0f, 3, false },
        { "room for two lines only",  width,   lineHeight * 2.5f, 2, true  },
        { "less than a line",         60.0f,   lineHeight * 0.5f, 1, true  },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The area starts at 5, 7 rather than 0, 0, so a layout that ignored the area's origin
        // would fail the left-edge check. A height of 2.5 lines holds two whole lines, while half
        // a line's height still yields one.
        auto glyphs = wrappedText (font, text, { 5.0f, 7.0f, c.width, c.height }, juce::Justification::topLeft);
        std::set<int> baselines;
        juce::String drawn;

        for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
        {
            const auto& g = glyphs.getGlyph (i);
            baselines.insert (juce::roundToInt (g.getBaselineY()));
            drawn += juce::String::charToString (g.getCharacter());
            if (g.isWhitespace())
                continue; // a space at a line's end is not drawn

            EXPECT_GE (g.getLeft(), 5.0f - 0.01f);
            EXPECT_LE (g.getRight(), 5.0f + c.width + 0.01f) << "never wider than the area";
        }

        EXPECT_EQ ((int) baselines.size(), c.lines);
        EXPECT_EQ (drawn.containsChar ((juce::juce_wchar) 0x2026) || drawn.contains ("..."), c.ellipsis) << drawn;

        if (! c.ellipsis)
        {
            // Spaces are dropped from both sides because a line break may take the place of a
            // space.
            EXPECT_EQ (drawn.removeCharacters (" "), text.removeCharacters (" ")) << "every word, none cut";
        }
    }
}

} // namespace pellory
