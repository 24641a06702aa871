#include "UiTestSupport.h"
#include "support/Sandbox.h"
#include "ui/NewsView.h"
#include "ui/Palette.h"

TEST (NewsViewRows, ClickHeightsMapToItems)
{
    struct Case { int y, numItems, row; };
    const Case cases[] = {
        { 0, 3, 0 }, { 7, 3, 0 }, { 115, 3, 0 }, { 116, 3, 1 }, { 223, 3, 1 }, { 224, 3, 2 },
        { 331, 3, 2 }, { 332, 3, -1 }, { 50, 0, -1 }, { 600, 6, 5 }, { 655, 6, 5 }, { 656, 6, -1 },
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
    Controller controller (sandboxSettings (sandbox.root()));
    NewsView view (&controller);
    view.setSize (800, 624);
    int opened = 0;
    view.openLink = [&] (const juce::URL&) { ++opened; };

    const auto image = paintToImage (view);
    int textRows = 0, lowest = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
            {
                ++textRows;
                lowest = y;
                break;
            }

    EXPECT_GT (textRows, 5);
    EXPECT_LT (textRows, 30) << "one line of text";
    EXPECT_NEAR (lowest, (624 - 80) / 2, 16) << "centred in the height less 80";

    view.mouseUp (mouseEventAt (view, { 100, 10 }));
    EXPECT_EQ (opened, 0);
}
