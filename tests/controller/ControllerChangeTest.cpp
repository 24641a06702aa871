/*
 * Checks when a Controller tells its listeners about a change and what its published state then
 * holds. Work started with signIn or runAsync finishes while the test runs the message loop, so
 * each step sets something going, runs the loop until a condition or time limit is met, and then
 * checks broadcasts, check interval or state. Steps share one controller and build on each other,
 * so earlier work has to settle before a step measures anything, or a late broadcast would be
 * credited to the wrong change.
 */
#include "support/ScriptedTransport.h"
#include "support/MessageLoop.h"
#include "support/Sandbox.h"
#include "support/TimeScale.h"

namespace pellory
{
namespace
{
// JUCE may merge several change messages into one callback, so the count shows that something
// arrived, not how many changes there were. A plain int is enough because the callbacks come on
// the message thread, which is the one the tests run and read it on.
struct BroadcastCounter final : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

// Only the version of product "a" varies. Two catalogues from here have the same ids, names and
// size, so a comparison by ids alone would miss the change.
juce::String catalogueWith (const juce::String& version)
{
    return R"({"products":[{"id":"a","name":"A","version":")" + version
           + R"("},{"id":"b","name":"B","version":"1.0.0"}]})";
}

/** Runs the message loop until a broadcast arrives (within a stretched bound). */
bool broadcastWithin (BroadcastCounter& counter, int ms)
{
    // Counts from the moment of the call: a broadcast already delivered does not satisfy the wait,
    // but one still queued does. Hence the settling before most steps.
    const auto before = counter.count;
    return runMessageLoopUntil ([&] { return counter.count > before; }, ms);
}

/** Runs the message loop for a fixed time; true when no broadcast arrived meanwhile. */
bool quietFor (BroadcastCounter& counter, int ms)
{
    // Compares counts over the full time without stopping early, so a true result means the whole
    // period was silent.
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
    ScriptedTransport script;
    script.route ("/v1/auth/login", 200, R"({"access_token":"a","refresh_token":"r"})");
    script.route ("/v1/products", 200, catalogueWith ("1.0.0"));
    script.route ("/v1/news", 200, R"({"news":[]})");
    Controller controller (scriptedSettings (sandbox.root(), script));
    BroadcastCounter counter;
    controller.addChangeListener (&counter);

    controller.signIn ("user@example.com", "secret");
    // Being signed in is not enough, as work may still be running then; the busy count has to
    // reach zero too.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return controller.isSignedIn() && controller.getBusyCount() == 0; }));
    settle();

    {
        SCOPED_TRACE ("idle, signed in");
        const auto version = controller.getStateVersion();
        // Longer than one second, so at least one regular look at the files falls inside the quiet
        // period and must find nothing to report.
        EXPECT_TRUE (quietFor (counter, 1500));
        // Catches a state version that moves without a broadcast.
        EXPECT_EQ (controller.getStateVersion(), version);
    }
    {
        SCOPED_TRACE ("a newer catalogue with the same ids");
        script.route ("/v1/products", 200, catalogueWith ("1.1.0"));
        controller.runAsync ([&] { controller.refreshCatalogue(); });
        EXPECT_TRUE (broadcastWithin (counter, 2000));
        // The broadcast can come before the task has ended, so the end is awaited separately
        // before silence is measured.
        runMessageLoopUntil ([&] { return controller.getBusyCount() == 0; });
        settle();
        EXPECT_TRUE (quietFor (counter, 1000)) << "settled again";
    }
    {
        SCOPED_TRACE ("installed.json written by another hub");
        const auto registry = controller.getInstaller().registryFile;
        // The hub may not have made this folder yet, and the text below cannot be written without
        // it.
        ASSERT_TRUE (registry.getParentDirectory().createDirectory());
        ASSERT_TRUE (registry.replaceWithText (R"({"a":{"version":"1.0.0","paths":[]}})"));
        // Leaves room for two of the once-a-second checks, so a write just after one of them is
        // still seen in time.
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

    // The counter is declared after the controller and so destroyed first; the controller must not
    // keep a pointer to it.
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

    // Waits for the running tasks and then a little longer, so that their last broadcasts arrive
    // and the check interval can fall back to its resting value.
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
        // Holds the task open until the test has seen the faster interval. The task uses the event
        // by reference, so the block must not be left before the task is done, which
        // settleWhenIdle takes care of.
        juce::WaitableEvent release;
        // The wait has a limit, so the task ends even if the signal does not come.
        controller.runAsync ([&] { release.wait (stretched (5000)); });
        // An EXPECT lets the test go on to the signal on failure; an ASSERT would return and
        // destroy the event while the task still waits on it.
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
    // The rows run in order on one controller, and each must bring a real change: the two status
    // texts differ, the version goes from 1.0.0 to 1.2.0, and the news is still unseen when its
    // row comes. Signing out stands last because the rows before it run signed in.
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
        // Without this, a broadcast left over from the row before could end the wait below at
        // once.
        settleWhenIdle();
        const auto before = counter.count;
        const auto start = juce::Time::getMillisecondCounterHiRes();
        c.change();

        // The limit is far above the one checked next, so a late broadcast is reported as late and
        // not as missing.
        ASSERT_TRUE (runMessageLoopUntil ([&] { return counter.count > before; }, 3000));
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, stretched (300)) << "not left for the once-a-second look";
    }

    controller.removeChangeListener (&counter);
}

} // namespace pellory

namespace pellory
{
// The screen reads one published state: a change made on the message thread is in it at once,
// and what other processes write to the hub's files reaches it from the state thread's look.
TEST_F (ControllerChangeTest, PublishedStateCarriesChangesAndTheHubsFiles)
{
    ScriptedTransport script;
    script.route ("/v1/auth/login", 200, R"({"access_token":"a","refresh_token":"r"})");
    script.route ("/v1/products", 200, catalogueWith ("1.1.0"));
    script.route ("/v1/news", 200, R"({"news":[{"id":"n1","title":"T","body":"B","created_at":1796083200}]})");
    Controller controller (scriptedSettings (sandbox.root(), script));

    controller.signIn ("user@example.com", "secret");
    // An idle controller alone would not do: the published state must also hold both products,
    // since the rows below read its first element.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return controller.getBusyCount() == 0 && controller.getState()->catalogue->size() == 2; }));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return controller.isStateSettled(); }));
    // Kept for the whole test. Later calls to getState return newer states, and this one is
    // compared again to show that it stayed as it was.
    const auto signedIn = controller.getState();
    EXPECT_TRUE (signedIn->signedIn);
    EXPECT_TRUE (signedIn->unseenNews) << "no marker yet";
    EXPECT_TRUE (signedIn->installed->empty());

    controller.setStatusMessage ("now");
    EXPECT_EQ (controller.getState()->statusMessage, "now") << "published at once, without a round trip";
    EXPECT_EQ (signedIn->statusMessage, "") << "a published state never changes";

    struct Case
    {
        const char* name;
        juce::File file;
        // Null means the file is deleted instead of written.
        const char* text;
        // Asked again with the newest state on each turn of the wait, so it must hold only once
        // the file's change has arrived.
        std::function<bool (const HubState&)> seen;
    };
    // The order matters, as each row undoes or needs an earlier one. Version 1.0.0 in the registry
    // against 1.1.0 in the catalogue gives an available update. A marker equal to the news time,
    // 1796083200, counts as seen, and 100 lies before it, so the news is unseen again. The last
    // row removes the registry file that the first one wrote.
    const Case cases[] = {
        { "installed.json written by another hub", controller.getInstaller().registryFile,
         R"({"a":{"version":"1.0.0","paths":[]}})",
         [] (const HubState& s) { return s.installedVersionOf ("a") == "1.0.0" && s.installStateOf ((*s.catalogue)[0]) == InstallState::updateAvailable; } },
        { "news.seen written by another hub",      controller.getNewsSeenFile(),           "1796083200",
         [] (const HubState& s) { return ! s.unseenNews; }                                                                                                 },
        { "news.seen moved back",                  controller.getNewsSeenFile(),           "100",        [] (const HubState& s) { return s.unseenNews; }   },
        { "installed.json removed",                controller.getInstaller().registryFile, nullptr,
         [] (const HubState& s) { return s.installed->empty(); }                                                                                           },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (c.file.getParentDirectory().createDirectory());
        // Only the chosen branch runs, and both report success as a bool, so a failed file
        // operation stops the test here and not as a timeout below.
        ASSERT_TRUE (c.text != nullptr ? c.file.replaceWithText (c.text) : c.file.deleteFile());
        EXPECT_TRUE (runMessageLoopUntil ([&] { return c.seen (*controller.getState()); }, 3000)) << "seen by the once-a-second look";
    }
}

} // namespace pellory
