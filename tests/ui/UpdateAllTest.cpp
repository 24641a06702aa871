/*
 * Tests the button that updates everything at once, first on a bare screen and then in a full
 * window. The screen tests feed LibraryScreen hand-made states and read back the actions it asked
 * for, so no job really runs. The server test installs four products, publishes newer versions,
 * then starts, cancels and restarts the updates, comparing installed versions at each stage. In
 * both, the updates view must be opened before the button can be found.
 */
#include "ui/HubStateFixtures.h"
#include "ui/LibraryScreen.h"
#include "ui/ProductFixtures.h"
#include "ui/WindowDriver.h"
#include "installer/InstallFolders.h"
#include "support/DevApiServer.h"
#include "support/HubSettings.h"
#include "support/MessageLoop.h"
#include "support/Sandbox.h"
#include <gtest/gtest.h>
#include "support/Utf8.h"

namespace pellory
{
// "Tout mettre à jour (N)" in the updates view.
namespace
{

// Builds a job that is under way. With removing set it stands for an uninstall, which the button
// must not count as a running update.
Job runningJob (bool removing = false)
{
    Job job;
    job.running = true;
    job.removing = removing;
    job.status = utf8 ("Préparation");
    return job;
}

/** Products a, b, c and d at 1.2.0: a, b and c installed at 1.0.0 (updates), d at 1.2.0. */
std::shared_ptr<const HubState> updatesState (std::map<juce::String, Job> jobs = {})
{
    // Copies the state from stateWith so the catalogue can be replaced before the result is shared
    // as const.
    auto state = std::make_shared<HubState> (
        *stateWith ({
                        { "a", "1.0.0" },
                        { "b", "1.0.0" },
                        { "c", "1.0.0" },
                        { "d", "1.2.0" }
    },
                    std::move (jobs)));
    state->catalogue = std::make_shared<const juce::Array<Product>> (
        juce::Array<Product> { makeProduct ("a"), makeProduct ("b"), makeProduct ("c", "reaktor"), makeProduct ("d") });
    state->catalogueGeneration = 1;
    return state;
}

// Gives nullptr when the screen has no such button, since a dynamic_cast of a null pointer is
// null. The tests use that to check its absence.
juce::Button* updateAllOf (juce::Component& screen)
{
    return dynamic_cast<juce::Button*> (WindowDriver::findById (screen, "updateAll"));
}
} // namespace

TEST (UpdateAllTest, LabelAndPressFollowTheUpdatesAndTheirJobs)
{
    struct Case
    {
        const char* name;
        std::map<juce::String, Job> jobs;
        const char* label; // nullptr: no button
        const char* pressed;
    };
    // One running update is enough to turn the button into a cancel, and the press then touches
    // only the running ones: with b under way it asks for cancel:b and starts neither a nor c.
    // While a is being removed the label still counts 3 updates, but the press skips it and asks
    // for b and c. A job on d changes nothing, because d has no update.
    const Case cases[] = {
        { "three updates, none running",       {},                                                                      "Tout mettre à jour (3)", "install:a|install:b|install:c" },
        { "one of them running",               { { "b", runningJob() } },                                               "Annuler tout",           "cancel:b"                      },
        { "an uninstall is no update running", { { "a", runningJob (true) } },                                          "Tout mettre à jour (3)", "install:b|install:c"           },
        { "a job on a product up to date",     { { "d", runningJob() } },                                               "Tout mettre à jour (3)", "install:a|install:b|install:c" },
        { "all of them running",               { { "a", runningJob() }, { "b", runningJob() }, { "c", runningJob() } }, "Annuler tout",           "cancel:a|cancel:b|cancel:c"    },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new recorder and screen for each case, so the recorded actions hold only what this
        // press asked for.
        RecordingActions actions;
        LibraryScreen screen (actions);
        screen.setBounds (0, 0, 1000, 680);
        screen.setVisible (true);
        screen.addToDesktop (0); // the Tab order lists only what shows
        screen.setState (updatesState (c.jobs));
        EXPECT_EQ (updateAllOf (screen), nullptr) << "not in the plug-ins view";

        // Calling onClick directly runs the handler at once, so the view has changed by the next
        // line without running a message loop.
        dynamic_cast<juce::Button&> (*WindowDriver::findById (screen, "updates")).onClick();
        auto* button = updateAllOf (screen);
        ASSERT_NE (button, nullptr);
        EXPECT_EQ (button->getButtonText(), utf8 (c.label));

        const auto& grid = screen.getGrid();
        // The last column has index getColumns() - 1. Its right edge is relative to the grid, so
        // the viewport's x is added to compare it with the button's position in the screen.
        const auto gridRight = screen.getGridViewport().getX() + grid.boundsOf (grid.getColumns() - 1).getRight();
        EXPECT_EQ (button->getRight(), gridRight);
        EXPECT_EQ (button->getY(), 52);
        EXPECT_EQ (button->getHeight(), 30);

        // In the Tab order right after the sidebar.
        const auto order = screen.focusOrder();
        const auto signOut = std::find (order.begin(), order.end(), WindowDriver::findById (screen, "signOut"));
        ASSERT_NE (signOut, order.end());
        // The end check comes first, so the element after signOut is read only if there is one.
        EXPECT_TRUE (signOut + 1 != order.end() && *(signOut + 1) == button);

        button->onClick();
        EXPECT_EQ (actions.asked.joinIntoString ("|"), c.pressed);
    }
}

// The updates view is opened here as well, so the missing button comes from having no updates and
// not from being in the plug-ins view.
TEST (UpdateAllTest, NoButtonWithoutUpdates)
{
    RecordingActions actions;
    LibraryScreen screen (actions);
    screen.setBounds (0, 0, 1000, 680);
    screen.setState (stateWith());
    dynamic_cast<juce::Button&> (*WindowDriver::findById (screen, "updates")).onClick();
    EXPECT_EQ (updateAllOf (screen), nullptr);
}

// Four updates against the local API server: all start at once, three download while the
// fourth waits, "Annuler tout" stops them all, and a second press updates every one.
class UpdateAllServerTest : public SandboxTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (server.isRunning());
        mc = std::make_unique<MainComponent> (sandboxSettings (sandbox.root(), server));
        driver = std::make_unique<WindowDriver> (*mc);
        controller().signIn (DevApiServer::demoEmail, DevApiServer::demoPassword);
        // Signing in must finish before a test body runs, since the test reads the catalogue
        // straight away.
        ASSERT_TRUE (settle());
        ASSERT_TRUE (controller().isSignedIn());
    }

    void TearDown() override
    {
        driver.reset();
        mc.reset();
    }

    Controller& controller() { return mc->getController(); }

    // Waits until no request is pending and no job is running, then delivers the change broadcast
    // so the screen matches. Work must already be counted as busy or running when this is called,
    // or the wait can end before it starts.
    bool settle (int timeoutMs = 30000)
    {
        const bool done = runMessageLoopUntil ([this] {
            return controller().getBusyCount() == 0 && ! controller().hasRunningJobs();
        }, timeoutMs);
        driver->notify();
        return done;
    }

    juce::String installedVersions()
    {
        juce::StringArray versions;

        for (const auto& id : ids)
            versions.add (id + "@" + controller().getState()->installedVersionOf (id));

        return versions.joinIntoString (" ");
    }

    // Looked up again on each call, because the button comes and goes with the updates and a kept
    // pointer could outlive it.
    juce::Button* updateAll() { return dynamic_cast<juce::Button*> (WindowDriver::findById (*mc, "updateAll")); }

    const juce::StringArray ids { "vardune", "vardune-quen", "sorel-verb", "mirel-cax" };
    DevApiServer server;
    std::unique_ptr<MainComponent> mc;
    std::unique_ptr<WindowDriver> driver;
};

TEST_F (UpdateAllServerTest, StartsEveryUpdateAtOnceAndCancelsThemAll)
{
    for (const auto& id : ids)
        for (const auto& p : *controller().getState()->catalogue)
            if (p.id == id)
                controller().install (p);

    ASSERT_TRUE (settle());
    // Kept as the reference for the cancel below, which must leave these versions in place.
    const auto before = installedVersions();
    ASSERT_EQ (before, "vardune@1.4.2 vardune-quen@2.0.1 sorel-verb@1.1.0 mirel-cax@3.2.0");

    // 9.0.0 is above each installed version, so all four products become updates once the
    // catalogue is fetched again.
    for (const auto& id : ids)
        server.control ("POST", "/dev/publish", juce::JSON::parse (R"({"id":")" + id + R"(","version":"9.0.0"})"));

    // The window learns of the published versions only through this refresh, so it has to settle
    // before the updates view is opened.
    controller().runAsync ([&c = controller()] { c.refreshCatalogue(); });
    ASSERT_TRUE (settle());
    driver->updatesButton().onClick();
    ASSERT_NE (updateAll(), nullptr);
    EXPECT_EQ (updateAll()->getButtonText(), utf8 ("Tout mettre à jour (4)"));

    // The archives stall: the jobs stay under way until cancelled.
    server.injectFault ("/files/", 8, juce::JSON::parse (R"({"delay_ms":20000})"));
    updateAll()->onClick();

    // One snapshot, taken before the message loop runs again, so the four jobs are compared at the
    // same moment.
    const auto state = controller().getState();
    int running = 0, waiting = 0;

    for (const auto& id : ids)
    {
        const auto job = state->jobOf (id);
        running += job.running ? 1 : 0;
        // A job keeps this first status until it gets going. With four jobs and room for three, at
        // least one must still show it; more may, if the others have only just started, hence a
        // lower bound and not an exact count.
        waiting += job.status == utf8 ("Préparation") ? 1 : 0;
    }

    EXPECT_EQ (running, 4) << "every update started at once";
    EXPECT_GE (waiting, 1) << "the pool runs three; the others wait";
    // The jobs have already started, but the label follows only once the change broadcast is
    // delivered.
    driver->notify();
    ASSERT_NE (updateAll(), nullptr);
    EXPECT_EQ (updateAll()->getButtonText(), "Annuler tout");

    updateAll()->onClick();
    ASSERT_TRUE (settle());
    // Same versions as before the press, so a cancelled update leaves the old installation in
    // place and is offered again.
    EXPECT_EQ (installedVersions(), before) << "every update cancelled";
    ASSERT_NE (updateAll(), nullptr);
    EXPECT_EQ (updateAll()->getButtonText(), utf8 ("Tout mettre à jour (4)"));

    // Lifts the stall first; otherwise the second press could meet the same delayed archives.
    server.control ("DELETE", "/dev/fault", {});
    updateAll()->onClick();
    // Four complete downloads and installs run here, so the wait gets twice the default time.
    ASSERT_TRUE (settle (60000));
    EXPECT_EQ (installedVersions(), "vardune@9.0.0 vardune-quen@9.0.0 sorel-verb@9.0.0 mirel-cax@9.0.0");
    EXPECT_EQ (updateAll(), nullptr) << "nothing left to update";
}

} // namespace pellory
