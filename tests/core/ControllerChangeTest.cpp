/*
 * Counts a Controller's change broadcasts while scripted server answers, registry writes and user
 * actions alter its state. One test checks that broadcasts come with visible changes and stop at
 * rest; the other checks how soon they come and how the check interval moves between rest and
 * busy. Both sign in first, then let running tasks and late messages drain before measuring, since
 * a leftover broadcast would be counted as the next step's. The message loop has to run for a wait
 * to see anything.
 */
#include "core/ScriptedTransport.h"
#include "support/MessageLoop.h"
#include "support/Sandbox.h"
#include "support/TimeScale.h"

namespace pellory
{
namespace
{
// Change messages are delivered on the message thread, the one that runs the tests' loops, so a
// plain int is enough for the count.
struct BroadcastCounter final : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

// Product b and both ids stay fixed, so two catalogues made here differ in nothing but a's
// version. Going from "1.0.0" to "1.1.0" therefore tests that a change is noticed even when the
// list of ids is equal.
juce::String catalogueWith (const juce::String& version)
{
    return R"({"products":[{"id":"a","name":"A","version":")" + version
           + R"("},{"id":"b","name":"B","version":"1.0.0"}]})";
}

/** Runs the message loop until a broadcast arrives (within a stretched bound). */
bool broadcastWithin (BroadcastCounter& counter, int ms)
{
    // The count is sampled on entry: a broadcast already counted before the call does not satisfy
    // the wait.
    const auto before = counter.count;
    return runMessageLoopUntil ([&] { return counter.count > before; }, ms);
}

/** Runs the message loop for a fixed time; true when no broadcast arrived meanwhile. */
bool quietFor (BroadcastCounter& counter, int ms)
{
    const auto before = counter.count;
    runMessageLoopFor (ms);
    return counter.count == before;
}

/** Lets what earlier steps set going arrive, for as long as this build needs. */
void settle() { runMessageLoopFor (stretched (600)); }
} // namespace

using ControllerChangeTest = SandboxTest;

// An idle hub must not rebuild its window four times a second; every real change must still
// reach it, including a catalogue with the same ids and a registry written by another hub.
TEST_F (ControllerChangeTest, BroadcastsOnlyWhenSomethingShownHasChanged)
{
    // Declared before the controller, the script is destroyed after it and stays available for
    // requests made during the controller's shutdown.
    ScriptedTransport script;
    script.route ("/v1/auth/login", 200, R"({"access_token":"a","refresh_token":"r"})");
    script.route ("/v1/products", 200, catalogueWith ("1.0.0"));
    script.route ("/v1/news", 200, R"({"news":[]})");
    Controller controller (scriptedSettings (sandbox.root(), script));
    BroadcastCounter counter;
    controller.addChangeListener (&counter);

    controller.signIn ("user@example.com", "secret");
    // Being signed in does not by itself mean that the background tasks are over, so the busy
    // count must reach zero as well.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return controller.isSignedIn() && controller.getBusyCount() == 0; }));
    settle();

    {
        SCOPED_TRACE ("idle, signed in");
        // The state version is compared along with the broadcast count, which also catches a state
        // that moves without telling its listeners.
        const auto version = controller.getStateVersion();
        EXPECT_TRUE (quietFor (counter, 1500));
        EXPECT_EQ (controller.getStateVersion(), version);
    }
    {
        SCOPED_TRACE ("a newer catalogue with the same ids");
        script.route ("/v1/products", 200, catalogueWith ("1.1.0"));
        controller.runAsync ([&] { controller.refreshCatalogue(); });
        EXPECT_TRUE (broadcastWithin (counter, 2000));
        // The broadcast can arrive while the refresh task is still finishing. Waiting for idle and
        // settling keeps its last messages out of the quiet period that follows.
        runMessageLoopUntil ([&] { return controller.getBusyCount() == 0; });
        settle();
        EXPECT_TRUE (quietFor (counter, 1000)) << "settled again";
    }
    {
        SCOPED_TRACE ("installed.json written by another hub");
        const auto registry = controller.getInstaller().registryFile;
        ASSERT_TRUE (registry.getParentDirectory().createDirectory());
        // The file is written directly, behind the controller's back, so nothing but its periodic
        // look can find the change. The 2500 ms bound leaves room for two looks.
        ASSERT_TRUE (registry.replaceWithText (R"({"a":{"version":"1.0.0","paths":[]}})"));
        EXPECT_TRUE (broadcastWithin (counter, 2500)) << "seen by the once-a-second check";
    }
    {
        SCOPED_TRACE ("signed out");
        controller.signOut();
        EXPECT_TRUE (broadcastWithin (counter, 1500));
        runMessageLoopUntil ([&] { return controller.getBusyCount() == 0; });
        settle();
        EXPECT_TRUE (quietFor (counter, 1500)) << "idle, signed out";
    }

    // The counter is destroyed before the controller, being declared after it, so it must be
    // unregistered while both exist.
    controller.removeChangeListener (&counter);
}

// At rest the only clock is a once-a-second look at the files other hubs write; what this
// process changes is broadcast at once, not at the next look.
TEST_F (ControllerChangeTest, ChangesMadeHereAreBroadcastAtOnceAndTheClockRestsWhenIdle)
{
    ScriptedTransport script;
    script.route ("/v1/auth/login", 200, R"({"access_token":"a","refresh_token":"r"})");
    script.route ("/v1/products", 200, catalogueWith ("1.0.0"));
    script.route ("/v1/news", 200, R"({"news":[{"id":"n1","title":"T","body":"B","created_at":1796083200}]})");
    Controller controller (scriptedSettings (sandbox.root(), script));
    BroadcastCounter counter;
    controller.addChangeListener (&counter);

    const auto settleWhenIdle = [&] {
        runMessageLoopUntil ([&] { return controller.getBusyCount() == 0; });
        runMessageLoopFor (stretched (300));
    };

    controller.signIn ("user@example.com", "secret");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return controller.isSignedIn(); }));
    settleWhenIdle();
    EXPECT_EQ (controller.getCheckIntervalMs(), Controller::restCheckMs);

    {
        SCOPED_TRACE ("while a task runs, progress is looked at four times a second");
        // The task holds this event by reference, so the block drains the pool before leaving. The
        // bounded wait in the task lets it end even if the signal never comes.
        juce::WaitableEvent release;
        controller.runAsync ([&] { release.wait (stretched (5000)); });
        EXPECT_TRUE (runMessageLoopUntil ([&] { return controller.getCheckIntervalMs() == Controller::busyCheckMs; }, 1000));
        release.signal();
        settleWhenIdle();
        EXPECT_EQ (controller.getCheckIntervalMs(), Controller::restCheckMs);
    }

    struct Case
    {
        const char* name;
        std::function<void()> change;
    };
    // The rows share one controller and run in order, each starting from the state the last one
    // left. Marking the news seen needs the unread item n1 from the script, and signing out comes
    // last because it ends the session.
    const Case cases[] = {
        { "a status message",               [&] { controller.setStatusMessage ("changed"); }                             },
        { "a newer catalogue",              [&] { script.route ("/v1/products", 200, catalogueWith ("1.2.0"));
                                                   controller.runAsync ([&] { controller.refreshCatalogue(); }); }         },
        { "the news seen",                  [&] { controller.markNewsSeen(); }                                           },
        { "a status message set by a task", [&] { controller.runAsync ([&] { controller.setStatusMessage ("task"); }); } },
        { "signed out",                     [&] { controller.signOut(); }                                                },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        settleWhenIdle();
        // Count and clock are read before the change, so a broadcast sent from inside the call is
        // included.
        const auto before = counter.count;
        const auto start = juce::Time::getMillisecondCounterHiRes();
        c.change();

        ASSERT_TRUE (runMessageLoopUntil ([&] { return counter.count > before; }, 3000));
        // Before stretching, 300 ms is less than a third of the one-second interval, which
        // separates an immediate broadcast from one that waits for the next look.
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, stretched (300)) << "not left for the once-a-second look";
    }

    controller.removeChangeListener (&counter);
}

} // namespace pellory
