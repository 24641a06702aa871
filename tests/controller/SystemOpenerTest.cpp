/*
 * Opens links, folders and files whose names hold shell syntax, on Linux and BSD builds, and
 * checks what arrives at the opener. Each test sets up a StubOpener on the sandbox before anything
 * is opened, then calls SystemOpener directly or through a Controller, and reads the recorded call
 * back with nextCall(). A file named PWNED would show that a shell had interpreted part of a name.
 */
#include "support/HubSettings.h"
#include "controller/Controller.h"
#include "controller/SystemOpener.h"
#include "support/StubOpener.h"

namespace pellory
{
#if JUCE_LINUX || JUCE_BSD
namespace
{
// A name that passes the archive checks and runs a command wherever a shell reads it.
const juce::String evilName ("Ens$(touch${IFS}PWNED)");
} // namespace

using SystemOpenerTest = SandboxTest;

TEST_F (SystemOpenerTest, TargetsReachTheOpenerAsOneArgumentAndNeverRun)
{
    StubOpener opener (sandbox);
    const auto folder = sandbox.root().getChildFile (evilName);
    ASSERT_TRUE (folder.createDirectory());
    // Backticks are the second form of command substitution; the folder's own name covers the
    // $(...) form.
    const auto file = folder.getChildFile ("Item `touch PWNED`.ens");
    ASSERT_TRUE (file.create());

    struct Case
    {
        const char* name;
        std::function<void()> open;
        juce::String expected;
    };
    // Links are expected as juce::URL prints them with their parameters, so the test follows that
    // class's escaping instead of fixing its own. Revealing a file is expected to open its parent
    // folder, while a revealed folder is opened itself.
    const Case cases[] = {
        { "link with $(...)",                 [] { SystemOpener::openLink (juce::URL ("https://example.com/$(touch${IFS}PWNED)")); },
         juce::URL ("https://example.com/$(touch${IFS}PWNED)").toString (true)                                                                                  },
        { "link with quotes",                 [] { SystemOpener::openLink (juce::URL ("https://example.com/\";touch PWNED;\"")); },
         juce::URL ("https://example.com/\";touch PWNED;\"").toString (true)                                                                                    },
        { "mail link",                        [] { SystemOpener::openLink (juce::URL ("mailto:help@example.com")); },                 "mailto:help@example.com" },
        { "folder",                           [&] { SystemOpener::openFolder (folder); },                                             folder.getFullPathName()  },
        { "folder revealed",                  [&] { SystemOpener::reveal (folder); },                                                 folder.getFullPathName()  },
        { "file revealed through its folder", [&] { SystemOpener::reveal (file); },                                                   folder.getFullPathName()  },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.open();
        // The whole recorded call is compared, so a target split at a space or altered by
        // expansion fails here even if no marker appears.
        EXPECT_EQ (opener.nextCall(), juce::StringArray ("1", c.expected));
        EXPECT_FALSE (opener.markerExists ("PWNED"));
    }
}

TEST_F (SystemOpenerTest, RefusesWhatWouldReadAsAnOption)
{
    StubOpener opener (sandbox);
    // A leading dash would make the opener program take the target for an option, and an empty
    // string names no target; both must be refused with false and without a call.
    EXPECT_FALSE (SystemOpener::open ("--help"));
    EXPECT_FALSE (SystemOpener::open (""));
    EXPECT_TRUE (opener.nextCall (300).isEmpty());
}

TEST_F (SystemOpenerTest, ShowInFolderOfAnInstalledItemWithAShellName)
{
    StubOpener opener (sandbox);
    const auto disk = sandbox.root().getChildFile ("disk");
    const auto folders = InstallFolders::underRoot (disk);
    const auto item = folders.reaktorFolder.getChildFile (evilName);
    // The item has to exist on disk, because showInFolder reveals nothing for a missing path.
    // Being a folder, it is expected itself and not its parent.
    ASSERT_TRUE (item.createDirectory());
    ASSERT_TRUE (folders.registryFile.create());
    // JSON::toString quotes and escapes the path, which keeps the registry valid JSON whatever
    // characters the name holds.
    ASSERT_TRUE (folders.registryFile.replaceWithText (
        "{\"ens\": {\"version\": \"1\", \"paths\": [" + juce::JSON::toString (item.getFullPathName()) + "]}}"));

    Controller controller (sandboxSettings (disk)); // the application's own opener: revealFile left empty

    controller.showInFolder ("ens");
    EXPECT_EQ (opener.nextCall(), juce::StringArray ("1", item.getFullPathName()));
    EXPECT_FALSE (opener.markerExists ("PWNED"));
}
#endif

} // namespace pellory
