#include "ui/BrowserLaunch.h"

namespace pellory
{
void openInBrowser (const juce::URL& url)
{
   #if JUCE_LINUX || JUCE_BSD
    // The short-lived shell only detaches the opener; the address reaches it as "$1".
    juce::ChildProcess shell;

    if (shell.start (juce::StringArray { "/bin/sh", "-c", "xdg-open \"$1\" >/dev/null 2>&1 &", "sh",
                                         url.toString (true) },
                     0))
        shell.waitForProcessToFinish (2000);
   #else
    url.launchInDefaultBrowser();
   #endif
}

} // namespace pellory
