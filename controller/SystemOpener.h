#pragma once

#include <juce_core/juce_core.h>

namespace pellory
{
/** The one way the hub hands something to the desktop: folders, files, web and mail links.

    JUCE's own openers (revealToUser, startAsProcess, launchInDefaultBrowser) paste the target
    into a /bin/sh command line on Linux, so a name such as "Ens$(touch${IFS}x)" from the server
    would run a command. Here the target reaches xdg-open as one argument that no shell parses;
    on Windows JUCE's calls go through ShellExecute, which parses nothing. */
namespace SystemOpener
{
/** Opens a web or mail address in the user's browser or mail client. */
void openLink (const juce::URL& url);

/** Opens a folder in the file manager. */
void openFolder (const juce::File& folder);

/** Shows an item: a folder itself, a file through the folder that holds it. */
void reveal (const juce::File& item);

/** Hands one target to the desktop's opener. False when it could not be started, or when
        the target would read as an option. */
bool open (const juce::String& target);
} // namespace SystemOpener

} // namespace pellory
