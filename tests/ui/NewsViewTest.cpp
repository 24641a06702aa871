/*
 * Checks the news list's geometry, dates and links. Rows repeat every 108 pixels after an initial
 * 8, and the same arithmetic decides which row a click hits and where a card is painted. Some
 * tests use rowForY, dateText or a bare view directly, while others sign in through SignedInHub so
 * that items arrive from an answer and opened links are collected. Clicks are passed straight to
 * mouseUp in the view's own coordinates.
 */
#include "ui/SignedInHub.h"
#include "ui/UiTestSupport.h"
#include "support/Sandbox.h"
#include "ui/NewsView.h"
#include "ui/Palette.h"
#include <ctime>

namespace pellory
{
// Row i ends just before 8 + 108 * (i + 1), and the first row also takes the 8 pixels above its
// card. With three items the limits are 116, 224 and 332, so 223 is still row 1 and 332 is past
// the end. Six items end at 656. Without items every height gives -1.
TEST (NewsViewRows, ClickHeightsMapToItems)
{
    struct Case
    {
        int y, numItems, row;
    };
    const Case cases[] = {
        { 0,   3, 0  },
        { 7,   3, 0  },
        { 115, 3, 0  },
        { 116, 3, 1  },
        { 223, 3, 1  },
        { 224, 3, 2  },
        { 331, 3, 2  },
        { 332, 3, -1 },
        { 50,  0, -1 },
        { 600, 6, 5  },
        { 655, 6, 5  },
        { 656, 6, -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("y " + juce::String (c.y) + " of " + juce::String (c.numItems));
        EXPECT_EQ (NewsView::rowForY (c.y, c.numItems), c.row);
    }
}

using NewsViewTest = SandboxTest;

TEST_F (NewsViewTest, EmptyListShowsOnlyTheQuietLine)
{
    NewsView view;
    view.setSize (800, 624);
    int opened = 0;
    view.openLink = [&] (const juce::URL&) { ++opened; };

    const auto image = paintToImage (view);
    int textRows = 0, lowest = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
            {
                // Leaving the row at its first painted pixel makes this a count of pixel rows, not
                // of pixels, and leaves the last such row in lowest.
                ++textRows;
                lowest = y;
                break;
            }

    EXPECT_GT (textRows, 5);
    EXPECT_LT (textRows, 30) << "one line of text";
    // The centre is 272, and the bottom of the text may lie up to 16 pixels from it.
    EXPECT_NEAR (lowest, (624 - 80) / 2, 16) << "centred in the height less 80";

    view.mouseUp (mouseEventAt (view, { 100, 10 }));
    EXPECT_EQ (opened, 0);
}

TEST_F (NewsViewTest, DatesAreLocalDays)
{
#if JUCE_WINDOWS
    GTEST_SKIP() << "Windows takes the local zone from the system's settings, not from TZ, and a test cannot change them";
#endif
    // POSIX zone strings need no zone database.
    struct Case
    {
        const char* zone;
        juce::int64 at;
        const char* text;
    };
    // POSIX zone strings count hours west of Greenwich, so EST5 is five hours behind UTC and CET-1
    // one hour ahead. Time 0 is therefore 19:00 on 31 December 1969 in EST5. 1709596800 is
    // midnight UTC on 5 March 2024, still the 4th in EST5, and the last case lies beyond a signed
    // 32-bit time.
    const Case cases[] = {
        { "UTC0",  0,          "01/01/1970" },
        { "CET-1", 0,          "01/01/1970" },
        { "EST5",  0,          "31/12/1969" },
        { "UTC0",  1709596800, "05/03/2024" },
        { "EST5",  1709596800, "04/03/2024" },
        { "UTC0",  4102444800, "01/01/2100" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.zone) + " " + juce::String (c.at));
        sandbox.setEnv ("TZ", juce::String (c.zone));
        // The C library takes up a changed TZ only when told to look, both here and when the zone
        // is put back for later tests.
        tzset();
        EXPECT_EQ (NewsView::dateText (c.at), c.text);
    }

    sandbox.setEnv ("TZ", std::nullopt);
    tzset();
}

TEST_F (NewsViewTest, ClicksOpenOnlyWebLinksOfTheirRow)
{
    SignedInHub hub (sandbox.root(), productsAnswer ({}),
                     newsAnswer ({ newsJson ("0", 30, "https://example.com/0"), newsJson ("1", 20, "http://example.com/1"),
                                   newsJson ("2", 10), newsJson ("3", 5, "HTTPS://example.com/3"),
                                   newsJson ("4", 4, "file:///etc/passwd"), newsJson ("5", 3, "https://example.com/5") }));
    ASSERT_TRUE (hub.signIn());
    auto& view = hub.driver->newsView();
    hub.driver->newsButton().onClick();
    auto& vp = hub.driver->newsViewport();
    // The click cases rest on this geometry, so a different layout ends the test before they run.
    ASSERT_EQ (vp.getBounds(), juce::Rectangle<int> (200, 56, 800, 624));
    ASSERT_EQ (view.getBounds(), juce::Rectangle<int> (0, 0, 800 - vp.getScrollBarThickness(), NewsView::contentHeight (6)))
        << "six items overflow: the view scrolls";

    struct Case
    {
        const char* name;
        int x, y;
        bool dragged;
        juce::String opens;
    };
    // Heights lead to rows by (y - 8) / 108: 250 is row 2, 340 is row 3 and 450 is row 4. Row 5
    // runs from 548 to 655, past the viewport's 624. Only a link that begins with lower-case https
    // is expected to open.
    const Case cases[] = {
        { "first row, above its card", 400, 0,   false, "https://example.com/0" },
        { "first row, last pixel",     400, 115, false, "https://example.com/0" },
        { "right of the card",         790, 60,  false, "https://example.com/0" },
        { "a drag",                    400, 60,  true,  ""                      },
        { "plain http",                400, 116, false, ""                      },
        { "no link",                   400, 250, false, ""                      },
        { "upper-case scheme",         400, 340, false, ""                      },
        { "file link",                 400, 450, false, ""                      },
        { "sixth row, partly visible", 400, 600, false, "https://example.com/5" },
        { "below the last row",        400, 656, false, ""                      },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case must see only its own click. Joining the list then also exposes a link opened
        // twice.
        hub.opened.clear();
        view.mouseUp (mouseEventAt (view, { c.x, c.y }, c.dragged));
        EXPECT_EQ (hub.opened.joinIntoString (" "), c.opens);
    }
}

TEST_F (NewsViewTest, CardsStackEvery108Pixels)
{
    SignedInHub hub (sandbox.root(), productsAnswer ({}),
                     newsAnswer ({ newsJson ("0", 30, "https://example.com/0"), newsJson ("1", 20) }));
    ASSERT_TRUE (hub.signIn());
    auto& view = hub.driver->newsView();
    view.setSize (800, 624);
    const auto image = paintToImage (view);

    struct Case
    {
        const char* name;
        int x, y;
        bool card;
    };
    // Cards are 96 pixels high with a gap of 12: the first covers rows 8 to 103 and the second
    // begins at 116. The side margins are 24, so in a width of 800 pixel 23 and pixel 776 both lie
    // outside.
    const Case cases[] = {
        { "first card's top edge",   400, 8,   true  },
        { "above it",                400, 7,   false },
        { "first card's bottom row", 400, 103, true  },
        { "gap",                     400, 110, false },
        { "second card",             400, 116, true  },
        { "left margin",             23,  60,  false },
        { "right margin",            776, 60,  false },
        { "below the last card",     400, 300, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto pixel = image.getPixelAt (c.x, c.y);
        EXPECT_EQ (pixel == Palette::panel, c.card) << pixel.toDisplayString (true);
        if (! c.card)
        {
            EXPECT_EQ (pixel.getAlpha(), 0) << "the view paints no background";
        }
    }
}

} // namespace pellory
