/*
 * Checks chooseWindowScale against a table of desktops: the largest hint wins, and the result is
 * then cut down until the 1000 × 680 content fits the work area. A hint of 0 counts as not given,
 * and an empty work area sets no limit.
 */
#include "ui/DesktopScale.h"
#include <gtest/gtest.h>

namespace pellory
{
// On a 1366 × 768 screen a request for 2.0 is limited by the height: 768 / 680 = 1.129, against
// 1366 / 1000 = 1.366 for the width.
TEST (DesktopScaleTest, TheLargestScaleAskedForWinsUnlessTheWindowWouldNotFit)
{
    struct Case
    {
        const char* name;
        // The second hint is in dots per inch and is divided by 96, so 144 asks for 1.5; the other
        // three are factors already.
        DesktopScaleHints hints;
        juce::Rectangle<int> workArea;
        double scale;
    };
    const juce::Point<int> content (1000, 680);
    const Case cases[] = {
        { "a plain desktop",               { 1.0, 0.0, 0.0, 0.0 },   { 1920, 1080 },       1.0   },
        { "a 1024 x 600 screen",           { 1.0, 0.0, 0.0, 0.0 },   { 1024, 600 },        0.882 },
        { "a work area under a top panel", { 1.0, 0.0, 0.0, 0.0 },   { 0, 32, 1024, 568 }, 0.835 },
        { "GNOME's factor",                { 2.0, 0.0, 0.0, 0.0 },   { 2560, 1600 },       2.0   },
        { "Xft.dpi 192",                   { 1.0, 192.0, 0.0, 0.0 }, { 2560, 1600 },       2.0   },
        { "GDK_SCALE 2",                   { 1.0, 0.0, 2.0, 0.0 },   { 2560, 1600 },       2.0   },
        { "a 192-dpi monitor",             { 1.0, 0.0, 0.0, 2.0 },   { 2560, 1600 },       2.0   },
        { "large text (Xft.dpi 120)",      { 1.0, 120.0, 0.0, 0.0 }, { 2560, 1600 },       1.25  },
        { "the largest of them",           { 1.0, 144.0, 2.0, 0.0 }, { 3840, 2160 },       2.0   },
        { "a Windows monitor at 150 %",    { 1.5, 0.0, 0.0, 0.0 },   { 2560, 1400 },       1.5   },
        { "2x on a 1024 x 600 screen",     { 1.0, 192.0, 0.0, 0.0 }, { 1024, 600 },        0.882 },
        { "2x on a 1366 x 768 screen",     { 2.0, 0.0, 0.0, 0.0 },   { 1366, 768 },        1.129 },
        { "no work area known",            { 1.0, 192.0, 0.0, 0.0 }, {},                   2.0   },
        { "nothing asked for",             { 0.0, 0.0, 0.0, 0.0 },   { 1920, 1080 },       1.0   },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto scale = chooseWindowScale (c.hints, c.workArea, content);
        // The table holds three decimals, for example 0.882 for 600 / 680 = 0.88235, so the
        // tolerance covers that rounding.
        EXPECT_NEAR (scale, c.scale, 0.0005);

        if (! c.workArea.isEmpty())
        {
            // Rounded up because a partly used pixel still needs room: a scale slightly too large
            // would give 601 rows on a screen of 600.
            EXPECT_LE (std::ceil (content.x * scale), c.workArea.getWidth()) << "the whole width on screen";
            EXPECT_LE (std::ceil (content.y * scale), c.workArea.getHeight()) << "the whole height on screen";
        }
    }
}

} // namespace pellory
