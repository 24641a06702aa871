/*
 * Turns byte counts, speeds and times into the short localised lines shown for a download. Sizes
 * go through readableSize(), which the progress line uses for the amount done, the total and the
 * speed alike. Texts holding a number are translated with %1 still in them and filled in
 * afterwards, so a language can place the number where it needs to.
 */
#include "text/DownloadText.h"
#include "text/Translate.h"
#include <cmath>
#include <iterator>

namespace pellory
{
namespace
{
/** One decimal, with the language's decimal sign. */
juce::String oneDecimal (double value)
{
    // The French comma is itself the translation key, so a language's table can map it to another
    // sign.
    return juce::String (value, 1).replace (".", TRANS (","));
}

juce::String withCount (const juce::String& text, juce::int64 count)
{
    return text.replace ("%1", juce::String (count));
}

/** "9 s restantes", "1 min restante", "2 h restantes", rounded up to a readable step. */
juce::String timeLeftText (double seconds)
{
    auto s = juce::jmax<juce::int64> (1, (juce::int64) std::ceil (seconds));

    // Integer division rounds up to a multiple of 5: 11 becomes 15, and 56 becomes 60, which the
    // branches below then show as "1 min".
    if (s >= 10 && s < 60)
        s = (s + 4) / 5 * 5;

    juce::int64 count = s;
    const char* unit = " s";

    if (s >= 2 * 3600)
    {
        count = (s + 1800) / 3600;
        unit = " h";
    }
    else if (s >= 60)
    {
        count = (s + 30) / 60;
        unit = " min";
    }

    const auto amount = juce::String (count) + unit;
    return (count == 1 ? TRANS ("%1 restante") : TRANS ("%1 restantes")).replace ("%1", amount);
}
} // namespace

juce::String readableSize (juce::int64 bytes)
{
    bytes = juce::jmax<juce::int64> (0, bytes);

    if (bytes < 1000)
        return juce::String (bytes) + " " + TRANS ("o");

    const juce::String units[] = { TRANS ("Ko"), TRANS ("Mo"), TRANS ("Go"), TRANS ("To") };
    auto value = (double) bytes / 1000.0;
    size_t unit = 0;

    // Chosen by the figure shown: 999,96 Ko is "1,0 Mo", never "1000 Ko".
    while (unit + 1 < std::size (units) && std::round (value) >= 1000.0)
    {
        value /= 1000.0;
        ++unit;
    }

    // The test is on the rounded tenth: 9.96 gives 100 tenths, so it shows "10" and not "10,0".
    const auto figure = std::round (value * 10.0) < 100.0 ? oneDecimal (value) : juce::String ((juce::int64) std::round (value));
    return figure + " " + units[unit];
}

juce::String downloadProgressText (const DownloadFigures& f, bool withSpeed)
{
    const bool totalKnown = f.total > 0;
    auto text = readableSize (f.done);

    if (totalKnown)
        text << TRANS (" sur ") << readableSize (f.total);

    if (f.bytesPerSecond < 0)
        return text;

    if (withSpeed)
        text << " · " << readableSize ((juce::int64) f.bytesPerSecond) << "/s";

    // These bounds keep the divisor away from zero and the remaining byte count positive.
    if (totalKnown && f.elapsedSeconds >= 2.0 && f.bytesPerSecond >= 1.0 && f.done < f.total)
        text << " · " << timeLeftText ((double) (f.total - f.done) / f.bytesPerSecond);

    return text;
}

juce::String interruptedDownloadText (const KeptDownload& kept)
{
    const auto percent = kept.percent();

    if (percent < 0)
        return TRANS ("Téléchargement interrompu");

    return withCount (TRANS ("Téléchargement interrompu · %1 %"), percent);
}

} // namespace pellory
