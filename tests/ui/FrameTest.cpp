/*
 * Checks the main window's frame: its size, the painted title strip, the cross that quits and the
 * dragging of the window. The strip is the top 44 pixels, and the cross takes the last 44 of its
 * 1000 pixels of width. Mouse events go straight to the component's handlers.
 */
#include "ui/WindowDriver.h"
#include "ui/UiTestSupport.h"
#include "support/Sandbox.h"
#include "ui/Palette.h"

namespace pellory
{
using FrameTest = SandboxTest;

TEST_F (FrameTest, IsSizedAndPaintsTheTitleStrip)
{
    MainComponent mc (sandboxSettings (sandbox.root()));
    ASSERT_EQ (mc.getWidth(), 1000);
    ASSERT_EQ (mc.getHeight(), 680);

    auto image = paintToImage (mc);
    EXPECT_EQ (image.getPixelAt (500, 20), Palette::sidebar) << "title strip";
    EXPECT_EQ (image.getPixelAt (500, 43), Palette::sidebar);
    EXPECT_EQ (image.getPixelAt (500, 44), Palette::window) << "below the strip";

    // The cross is drawn in the dim text colour, centred in the last 44 pixels.
    int crossPixels = 0;
    for (int y = 0; y < 44; ++y)
        for (int x = 956; x < 1000; ++x)
            if (image.getPixelAt (x, y) != Palette::sidebar)
                ++crossPixels;

    // Counts pixels that differ from the strip's colour, which shows only that something is drawn
    // there.
    EXPECT_GT (crossPixels, 10);

    bool dimFound = false;
    for (int y = 14; y < 30 && ! dimFound; ++y)
        for (int x = 970; x < 986 && ! dimFound; ++x)
            dimFound = image.getPixelAt (x, y).getGreen() > 0x60;

    // The search is limited to the middle 16 × 16 pixels, so a mark drawn off centre would fail.
    EXPECT_TRUE (dimFound);
}

TEST_F (FrameTest, TitleStripPressQuitsOnlyOnTheCross)
{
    MainComponent mc (sandboxSettings (sandbox.root()));
    int quits = 0;
    mc.onQuitRequested = [&] { ++quits; };

    struct Case
    {
        int x, y;
        bool quits;
    };
    // The first two points are opposite corners of the cross area, x 956 to 999 and y 0 to 43. The
    // next two lie one pixel outside it.
    const Case cases[] = {
        { 956, 0,  true  },
        { 999, 43, true  },
        { 955, 10, false },
        { 970, 44, false },
        { 10,  10, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("press at " + juce::String (c.x) + "," + juce::String (c.y));
        quits = 0;
        mc.mouseDown (mouseEventAt (mc, { c.x, c.y }));
        EXPECT_EQ (quits, c.quits ? 1 : 0);
    }
}

TEST_F (FrameTest, DragMovesTheWindowOnlyFromTheTitleStrip)
{
    juce::Component window;
    window.setBounds (100, 100, 1000, 680);
    MainComponent mc (sandboxSettings (sandbox.root()));
    window.addAndMakeVisible (mc);
    mc.onQuitRequested = [] {};

    // A press at w − 45 starts a drag; any drag then moves the top-level component.
    mc.mouseDown (mouseEventAt (mc, { 955, 10 }));
    // The pointer moves by 20, 20, so the window goes from 100, 100 to 120, 120.
    mc.mouseDrag (mouseEventAt (mc, { 975, 30 }, true));
    EXPECT_EQ (window.getPosition(), juce::Point<int> (120, 120)) << "a press at w - 45 starts a drag";

    mc.mouseDown (mouseEventAt (mc, { 500, 44 }));
    // Put back after the second press and before its drag, so that a movement left over from the
    // first drag would show.
    window.setTopLeftPosition (100, 100);
    mc.mouseDrag (mouseEventAt (mc, { 600, 200 }, true));

    EXPECT_EQ (window.getPosition(), juce::Point<int> (100, 100)) << "a drag from below y = 44 does nothing";
    // The window does not own its child; both are locals, so they are separated before they are
    // destroyed.
    window.removeChildComponent (&mc);
}

} // namespace pellory
