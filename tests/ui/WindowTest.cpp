/*
 * Builds the application window on a real display and checks its size, its lack of native
 * decoration and its placement in the primary display's work area, then lets the message loop run
 * briefly while the window is still alive. Without a DISPLAY value the test skips before it
 * creates a window.
 */
#include "app/PelloryApp.h"
#include "support/MessageLoop.h"
#include "support/Sandbox.h"

namespace pellory
{
// Needs a display: these run under Xvfb in CI and skip elsewhere.
using WindowTest = SandboxTest;

TEST_F (WindowTest, IsABorderlessFixedSizeCentredWindow)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no DISPLAY: run under Xvfb";

    sandbox.setEnv ("QVZ_API", juce::String ("http://127.0.0.1:9"));
    PelloryApp::Window window ("Pellory");

    EXPECT_EQ (window.getWidth(), 1000);
    EXPECT_EQ (window.getHeight(), 680);
    EXPECT_FALSE (window.isResizable());
    EXPECT_FALSE (window.isUsingNativeTitleBar());
    EXPECT_EQ (window.getTitleBarHeight(), 0);
    EXPECT_EQ (window.getName(), "Pellory");
    EXPECT_TRUE (window.isVisible());
    EXPECT_TRUE (window.isOnDesktop());

    const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    // One unit of tolerance, because centring in whole units has to round when the space left over
    // is odd.
    EXPECT_NEAR (window.getBounds().getCentreX(), area.getCentreX(), 1);
    EXPECT_NEAR (window.getBounds().getCentreY(), area.getCentreY(), 1);
    EXPECT_TRUE (area.contains (window.getBounds())) << "wholly inside the work area";
    runMessageLoopFor (100);
}

} // namespace pellory
