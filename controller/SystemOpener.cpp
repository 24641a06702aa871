#include "controller/SystemOpener.h"

namespace pellory::SystemOpener
{
bool open (const juce::String& target)
{
    if (target.isEmpty() || target.startsWithChar ('-'))
        return false;

#if JUCE_LINUX || JUCE_BSD
    // The short-lived shell only detaches the opener (which may wait for the browser); the
    // target reaches it as "$1", never as part of the command text.
    juce::ChildProcess shell;

    if (! shell.start (juce::StringArray { "/bin/sh", "-c", "xdg-open \"$1\" >/dev/null 2>&1 &", "sh", target }, 0))
        return false;

    shell.waitForProcessToFinish (2000);
    return true;
#else
    return juce::Process::openDocument (target, {});
#endif
}

void openLink (const juce::URL& url)
{
#if JUCE_LINUX || JUCE_BSD
    open (url.toString (true));
#else
    url.launchInDefaultBrowser();
#endif
}

void openFolder (const juce::File& folder)
{
#if JUCE_LINUX || JUCE_BSD
    if (folder.isDirectory())
        open (folder.getFullPathName());
#else
    folder.startAsProcess();
#endif
}

void reveal (const juce::File& item)
{
#if JUCE_LINUX || JUCE_BSD
    openFolder (item.isDirectory() ? item : item.getParentDirectory());
#else
    item.revealToUser();
#endif
}

} // namespace pellory::SystemOpener
