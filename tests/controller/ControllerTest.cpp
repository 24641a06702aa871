/*
 * Checks what a Controller does apart from product jobs: how it counts and limits pool tasks, when
 * it tells its listeners of a change, and what it makes of a catalogue cache it cannot read. The
 * tests turn the message loop themselves, so callbacks arrive at known points. The last two tests
 * build just the settings, from environment variables and the user's folders.
 */
#include "support/HubSettings.h"
#include "controller/Controller.h"
#include "support/KnownFolders.h"
#include "support/MessageLoop.h"
#include "support/PoolGate.h"
#include "support/Sandbox.h"
#include <thread>

namespace pellory
{
namespace
{
// The count is a plain int because the callbacks arrive on the message thread, which is the one
// running the test.
struct ChangeCounter : juce::ChangeListener
{
    int count = 0;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
};
} // namespace

using ControllerTest = SandboxTest;

TEST_F (ControllerTest, BusyCountCoversQueuedAndRunningTasks)
{
    Controller controller (sandboxSettings (sandbox.root()));
    PoolGate gate;
    // Four tasks for three threads, so one has to wait in the queue.
    gate.holdPool (controller, 4);

    ASSERT_TRUE (runMessageLoopUntil ([&] { return gate.waiting() == 3; }));
    // Gives the fourth task time to start if the limit did not hold.
    runMessageLoopFor (50);
    EXPECT_EQ (gate.waiting(), 3) << "the pool runs at most three tasks";
    EXPECT_EQ (controller.getBusyCount(), 4);

    gate.open();
    EXPECT_TRUE (runMessageLoopUntil ([&] { return controller.getBusyCount() == 0; }));
    EXPECT_EQ (gate.waiting(), 4) << "the fourth ran once a thread was free";
}

TEST_F (ControllerTest, TheTickBroadcastsOnlyAfterAChange)
{
    Controller controller (sandboxSettings (sandbox.root()));
    ChangeCounter counter;
    controller.addChangeListener (&counter);

    runMessageLoopFor (1100);
    EXPECT_LE (counter.count, 1) << "at most the first state, then nothing while idle";

    // The first state may or may not have been broadcast by now, so the count is compared with
    // this value and not with 0.
    const auto before = counter.count;
    controller.setStatusMessage ("changed");
    EXPECT_TRUE (runMessageLoopUntil ([&] { return counter.count > before; }, 400));
    // Longer than one tick, to catch a second broadcast of the same change.
    runMessageLoopFor (400);
    // The counter is destroyed before the controller, which must not keep a pointer to it.
    controller.removeChangeListener (&counter);

    EXPECT_EQ (counter.count, before + 1);
}

TEST_F (ControllerTest, CacheThatCannotBeReadGivesAnEmptyCatalogue)
{
    struct Case
    {
        const char* name;
        const char* content;
    };
    // nullptr leaves the file missing, while "" writes an empty one.
    const Case cases[] = {
        { "missing",               nullptr             },
        { "empty",                 ""                  },
        { "malformed",             "{\"products\": ["  },
        { "no products",           "{\"items\": []}"   },
        { "products not an array", "{\"products\": 3}" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto settings = sandboxSettings (sandbox.root());
        auto cache = settings.hubFolder.getChildFile ("catalog.cache.json");
        cache.deleteFile();

        if (c.content != nullptr)
        {
            settings.hubFolder.createDirectory();
            ASSERT_TRUE (cache.replaceWithText (c.content));
        }

        Controller controller (settings);
        EXPECT_TRUE (controller.getProducts().isEmpty());
        EXPECT_FALSE (controller.isOffline());
    }
}

TEST_F (ControllerTest, ApiBaseUrlFromEnvironmentIsKeptAsGiven)
{
    sandbox.setEnv ("QVZ_API", juce::String ("http://127.0.0.1:8123/"));
    EXPECT_EQ (ControllerSettings::fromEnvironment().baseUrl, "http://127.0.0.1:8123/");

    // A variable that is set but empty counts as unset: both give the default address.
    sandbox.setEnv ("QVZ_API", juce::String());
    EXPECT_EQ (ControllerSettings::fromEnvironment().baseUrl, PELLORY_DEFAULT_API_URL);

    sandbox.setEnv ("QVZ_API", std::nullopt);
    EXPECT_EQ (ControllerSettings::fromEnvironment().baseUrl, PELLORY_DEFAULT_API_URL);
}

TEST_F (ControllerTest, HubFilesLiveInTheUserApplicationDataFolder)
{
#if JUCE_WINDOWS
    // The known folder is the test prefix's own, which other programs under test may have made.
    const auto expected = knownFolder (KnownFolder::roamingAppData).getChildFile ("Quorvane/Hub");
    const bool existed = expected.exists();
#else
    const auto expected = sandbox.home().getChildFile (".config/Quorvane/Hub");
    const bool existed = false;
#endif
    auto settings = ControllerSettings::fromEnvironment();
    EXPECT_EQ (settings.hubFolder, expected);
    EXPECT_EQ (settings.hubFolder.exists(), existed) << "nothing is created at construction";
}

} // namespace pellory
