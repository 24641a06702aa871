/*
 * Builds the interface font and lays text out in lines that wrap to a width, end in an ellipsis
 * when the height runs out, and sit where the justification asks. Layout runs in passes over one
 * glyph arrangement: wrap flush left, find where lines start, cut the surplus, then shift lines
 * sideways and the block down. Drawing goes through that same layout, while line counting repeats
 * only its wrapping step.
 */
#include "ui/UiFont.h"

namespace pellory
{
juce::Font uiFont (float size, bool bold)
{
#if JUCE_MAJOR_VERSION >= 8
    // Both branches must scale alike, so that a nominal 15 gives a height of 18 under either JUCE
    // API.
    return juce::Font (juce::FontOptions().withHeight (size * 1.2f).withStyle (bold ? "Bold" : "Regular"));
#else
    return juce::Font (size * 1.2f, bold ? juce::Font::bold : juce::Font::plain);
#endif
}

namespace
{
/** The index of the first glyph of each line, lines told apart by their baselines. */
std::vector<int> lineStarts (juce::GlyphArrangement& glyphs)
{
    std::vector<int> starts;

    // Relies on glyphs being stored in reading order. The half-unit margin keeps rounding in the
    // baselines from starting a false line.
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
        if (i == 0 || glyphs.getGlyph (i).getBaselineY() > glyphs.getGlyph (i - 1).getBaselineY() + 0.5f)
            starts.push_back (i);

    return starts;
}

void placeHorizontally (juce::GlyphArrangement& glyphs, int start, int end, float left, float width,
                        juce::Justification justification)
{
    // A cut line may have received no glyphs, and then there is no first glyph to read.
    if (end <= start)
        return;

    auto lineLeft = glyphs.getGlyph (start).getLeft();
    auto lineRight = lineLeft;

    // Trailing spaces are left out of the width, or centred and right-aligned lines would sit too
    // far left.
    for (int i = start; i < end; ++i)
        if (! glyphs.getGlyph (i).isWhitespace())
            lineRight = juce::jmax (lineRight, glyphs.getGlyph (i).getRight());

    // A 60-wide line in a width of 100 has 40 to spare: centring shifts it by 20, right alignment
    // by 40.
    const auto spare = width - (lineRight - lineLeft);
    const auto offset = justification.testFlags (juce::Justification::horizontallyCentred) ? spare * 0.5f
                        : justification.testFlags (juce::Justification::right)             ? spare
                                                                                           : 0.0f;
    glyphs.moveRangeOfGlyphs (start, end - start, left + offset - lineLeft, 0.0f);
}
} // namespace

juce::GlyphArrangement wrappedText (const juce::Font& font, const juce::String& text,
                                    juce::Rectangle<float> area, juce::Justification justification)
{
    juce::GlyphArrangement glyphs;
    const auto lineHeight = font.getHeight();

    if (text.isEmpty() || area.getWidth() <= 0.0f || lineHeight <= 0.0f)
        return glyphs;

    glyphs.addJustifiedText (font, text.trim(), area.getX(), area.getY() + font.getAscent(), area.getWidth(),
                             juce::Justification::left);

    auto starts = lineStarts (glyphs);
    // The 0.01 stops rounding from losing a line that just fits. At least one line is kept, even
    // in an area too low for it.
    const auto room = juce::jmax (1, (int) std::floor ((area.getHeight() + 0.01f) / lineHeight));

    if ((int) starts.size() > room)
    {
        // The rest of the text goes on the last line that fits, cut with an ellipsis.
        const auto lastStart = starts[(size_t) room - 1];
        juce::String rest;

        for (int i = lastStart; i < glyphs.getNumGlyphs(); ++i)
            rest += juce::String::charToString (glyphs.getGlyph (i).getCharacter());

        // Read the baseline before the glyph that holds it is removed.
        const auto baseline = glyphs.getGlyph (lastStart).getBaselineY();
        glyphs.removeRangeOfGlyphs (lastStart, -1);
        glyphs.addCurtailedLineOfText (font, rest.replaceCharacters ("\r\n", "  ").trim(), area.getX(), baseline,
                                       area.getWidth(), true);
        starts.resize ((size_t) room);
    }

    for (size_t k = 0; k < starts.size(); ++k)
        placeHorizontally (glyphs, starts[k], k + 1 < starts.size() ? starts[k + 1] : glyphs.getNumGlyphs(),
                           area.getX(), area.getWidth(), justification);

    const auto block = (float) starts.size() * lineHeight;
    // Three lines of 18 in a height of 100 leave 46, so centring moves them down 23. Clamping at
    // zero keeps an overfull block at the top.
    const auto spare = juce::jmax (0.0f, area.getHeight() - block);
    const auto down = justification.testFlags (juce::Justification::verticallyCentred) ? spare * 0.5f
                      : justification.testFlags (juce::Justification::bottom)          ? spare
                                                                                       : 0.0f;
    glyphs.moveRangeOfGlyphs (0, -1, 0.0f, down);
    return glyphs;
}

void drawWrappedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
                      juce::Justification justification)
{
    wrappedText (g.getCurrentFont(), text, area.toFloat(), justification).draw (g);
}

int wrappedLineCount (const juce::Font& font, const juce::String& text, float width)
{
    juce::GlyphArrangement glyphs;

    if (text.isEmpty() || width <= 0.0f)
        return 0;

    // Trimming and wrapping must match wrappedText(), or the count would differ from the lines
    // drawn.
    glyphs.addJustifiedText (font, text.trim(), 0.0f, font.getAscent(), width, juce::Justification::left);
    return (int) lineStarts (glyphs).size();
}

} // namespace pellory
