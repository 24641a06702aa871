#include "ui/WindowDriver.h"
#include "ui/UiTestSupport.h"
#include "support/StubOpener.h"

namespace pellory
{
#if JUCE_LINUX || JUCE_BSD
using OpenerDefaultsTest = SandboxTest;

// The footer folders, "Boutique", "Support" and the news links all open through the one
// opener that never hands a target to a shell.
TEST_F (OpenerDefaultsTest, ScreensOpenThroughTheSafeOpener)
{
    StubOpener opener (sandbox);
    MainComponent mc (sandboxSettings (sandbox.root()));
    WindowDriver driver (mc);
    const auto folder = sandbox.root().getChildFile ("Apps$(touch${IFS}PWNED)");
    ASSERT_TRUE (folder.createDirectory());
    const juce::URL link ("https://example.com/news/$(touch${IFS}PWNED)");

    mc.openFolder (folder);
    EXPECT_EQ (opener.nextCall(), juce::StringArray ("1", folder.getFullPathName()));

    mc.openUrl (link);
    EXPECT_EQ (opener.nextCall(), juce::StringArray ("1", link.toString (true)));

    driver.newsView().openLink (link);
    EXPECT_EQ (opener.nextCall(), juce::StringArray ("1", link.toString (true)));

    EXPECT_FALSE (opener.markerExists ("PWNED"));
}
#endif

} // namespace pellory
