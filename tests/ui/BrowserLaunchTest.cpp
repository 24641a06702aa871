/*
 * Checks that a link reaches the system's opener as one unchanged argument, with shell syntax in
 * it left as plain text. A small script named xdg-open is put first on the PATH and writes down
 * its argument, and the test runs the message loop until that record appears.
 */
#include "support/MessageLoop.h"
#include "support/Sandbox.h"
#include "ui/BrowserLaunch.h"

namespace pellory
{
using BrowserLaunchTest = SandboxTest;

TEST_F (BrowserLaunchTest, ShellCharactersInALinkAreNeverRun)
{
#if JUCE_LINUX || JUCE_BSD
    // A stand-in opener records what it was given.
    const auto bin = sandbox.root().getChildFile ("bin");
    bin.createDirectory();
    const auto received = sandbox.root().getChildFile ("received.txt");
    const auto opener = bin.getChildFile ("xdg-open");
    // The record is written under another name and then renamed, so the waiting test never reads
    // it half written.
    opener.replaceWithText ("#!/bin/sh\nprintf '%s' \"$1\" > '" + received.getFullPathName() + ".part'\n"
                            "mv '" + received.getFullPathName() + ".part' '" + received.getFullPathName() + "'\n",
                            false, false, "\n");
    opener.setExecutePermission (true);
    // The system folders stay on the PATH for the script's mv, and so that touch would be found if
    // a link's command did run.
    sandbox.setEnv ("PATH", bin.getFullPathName() + ":/usr/bin:/bin");

    const auto marker = sandbox.root().getChildFile ("ran");
    const juce::String links[] = {
        "https://example.com/$(touch " + marker.getFullPathName() + ")",
        "https://example.com/`touch " + marker.getFullPathName() + "`",
        "https://example.com/\";touch " + marker.getFullPathName() + ";\"",
    };

    for (const auto& link : links)
    {
        SCOPED_TRACE (link);
        // Otherwise the record of the previous link would end the wait at once.
        received.deleteFile();
        openInBrowser (juce::URL (link));

        ASSERT_TRUE (runMessageLoopUntil ([&] { return received.existsAsFile(); }));
        EXPECT_EQ (received.loadFileAsString(), juce::URL (link).toString (true));
        EXPECT_FALSE (marker.exists());
    }
#else
    GTEST_SKIP() << "the shell path exists only on Linux";
#endif
}

} // namespace pellory
