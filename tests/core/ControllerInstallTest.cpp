/*
 * Drives a Controller through install, uninstall, version lookup and reveal on a sandbox disk with
 * no server behind it. Tests that need installed products write the registry file first and create
 * the controller afterwards. Installs and uninstalls run as pool tasks, so a test either fills the
 * pool to freeze a job in its queued state or runs the message loop until getBusyCount() is zero.
 * Outcomes are then read from getJob(), the registry state and the files on disk.
 */
#include "controller/Controller.h"
#include "support/MessageLoop.h"
#include "support/Sandbox.h"
#include "support/TestArchives.h"
#include <thread>

namespace
{
// Without a transport of its own, a test gets one that returns a default HttpResponse for every
// request, so nothing goes out to the base URL and an install fails at its first request.
ControllerSettings settingsUnder (const juce::File& root, Transport transport = {})
{
    ControllerSettings s;
    s.baseUrl = "http://127.0.0.1:9";
    s.transport = transport ? transport : [] (auto&, auto&, auto&, auto&) { return HttpResponse {}; };
    s.folders = InstallFolders::underRoot (root);
    s.hubFolder = root.getChildFile ("Hub");
    return s;
}

Product productWith (const juce::String& id, const juce::String& version, bool availableHere = true)
{
    Product p;
    p.id = id;
    p.version = version;
    p.availableHere = availableHere;
    return p;
}
} // namespace

// The members depend on their order: disk needs the sandbox from the base class, and folders is
// built from disk. Each test gets a fresh fixture, so revealed starts empty.
class ControllerInstallTest : public SandboxTest
{
protected:
    juce::File disk = sandbox.root().getChildFile ("disk");
    InstallFolders folders = InstallFolders::underRoot (disk);
    juce::Array<juce::File> revealed;

    std::unique_ptr<Controller> makeController (Transport transport = {})
    {
        auto settings = settingsUnder (disk, std::move (transport));
        // Reveals are recorded in the fixture instead of opening a window. The callback holds
        // this, so a controller must not outlive the fixture; the tests keep theirs as locals.
        settings.revealFile = [this] (const juce::File& f) { revealed.add (f); };
        return std::make_unique<Controller> (settings);
    }

    void writeRegistry (const juce::String& json)
    {
        // create() also makes the parent folders. A failed ASSERT leaves this helper but not the
        // calling test, which goes on with the failure recorded.
        ASSERT_TRUE (folders.registryFile.create());
        ASSERT_TRUE (folders.registryFile.replaceWithText (json));
    }

    /** Occupies the three pool threads until the returned flag is raised. */
    static void blockPool (Controller& c, std::atomic<bool>& release, std::atomic<int>& started)
    {
        // The tasks refer to the caller's two atomics, not to copies. A caller must therefore
        // raise release and wait for the busy count to reach zero before those variables go out of
        // scope.
        for (int i = 0; i < 3; ++i)
            c.runAsync ([&]
            {
                // Reaching three proves that every pool thread is held; before that, a later task
                // could still find a free one.
                ++started;
                while (! release.load())
                    std::this_thread::sleep_for (std::chrono::milliseconds (2));
            });
    }
};

// Asking for an id that was never installed must give a blank job, not fail.
TEST_F (ControllerInstallTest, UntouchedProductHasTheIdleJob)
{
    auto controller = makeController();
    const auto job = controller->getJob ("never-seen");
    EXPECT_EQ (job.status, "");
    EXPECT_EQ (job.progress, 0.0);
    EXPECT_FALSE (job.running);
    EXPECT_EQ (job.message, "");
}

TEST_F (ControllerInstallTest, QueuedInstallShowsPreparationAndIgnoresASecondOne)
{
    auto controller = makeController();
    std::atomic<bool> release { false };
    std::atomic<int> started { 0 };
    blockPool (*controller, release, started);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return started.load() == 3; }));

    const auto product = productWith ("vardune", "1.0");
    // With the pool full the install task cannot start, so the job read next shows just what
    // install() itself set before returning.
    controller->install (product);
    auto job = controller->getJob ("vardune");
    EXPECT_EQ (job.status, juce::String::fromUTF8 ("Préparation"));
    EXPECT_EQ (job.progress, 0.0);
    EXPECT_TRUE (job.running);
    EXPECT_EQ (job.message, "");

    controller->install (product);
    // Three blocking tasks and one queued install make 4; a second install that was not ignored
    // would make it 5.
    EXPECT_EQ (controller->getBusyCount(), 4) << "no second task for a running product";
    EXPECT_TRUE (controller->getJob ("vardune").running);

    release = true;
    ASSERT_TRUE (runMessageLoopUntil ([&] { return controller->getBusyCount() == 0; }));
    // After the failure the status and progress are back at their idle values, and the message
    // alone keeps the outcome.
    job = controller->getJob ("vardune");
    EXPECT_FALSE (job.running);
    EXPECT_EQ (job.status, "");
    EXPECT_EQ (job.progress, 0.0);
    EXPECT_NE (job.message, "") << "no server here: the descriptor request fails";
}

TEST_F (ControllerInstallTest, InstallStateAndVersionComeFromTheRegistry)
{
    writeRegistry ("{\"current\": {\"version\": \"1.2.10\", \"paths\": []},"
                   " \"old\": {\"version\": \"1.2.9\", \"paths\": []},"
                   " \"empty\": {\"version\": \"\", \"paths\": []},"
                   " \"mac-only\": {\"version\": \"1.0\", \"paths\": []}}");
    auto controller = makeController();

    struct Case { const char* name; Product product; int state; const char* version; };
    // Versions compare number by number: 1.2.10 is newer than 1.2.9, although as text it sorts
    // before it. A text comparison would get both the "catalogue is older" and the "update
    // available" rows wrong. Availability here decides the state only when no version is recorded:
    // mac-only at 1.0 against 1.1 is still an update, while an empty or missing record turns from
    // notInstalled to unavailable.
    const Case cases[] = {
        { "installed and current", productWith ("current", "1.2.10"), installed, "1.2.10" },
        { "catalogue is older", productWith ("current", "1.2.9"), installed, "1.2.10" },
        { "update available", productWith ("old", "1.2.10"), updateAvailable, "1.2.9" },
        { "installed, not offered here any more", productWith ("mac-only", "1.1", false), updateAvailable, "1.0" },
        { "empty version counts as not installed", productWith ("empty", "1.0"), notInstalled, "" },
        { "empty version, not offered here", productWith ("empty", "1.0", false), unavailable, "" },
        { "no record", productWith ("new", "1.0"), notInstalled, "" },
        { "no record, not offered here", productWith ("new", "1.0", false), unavailable, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (controller->getInstallState (c.product), c.state);
        EXPECT_EQ (controller->getInstalledVersion (c.product.id), c.version);
    }
}

TEST_F (ControllerInstallTest, ShowInFolderRevealsTheFirstItemOnlyWhenItExists)
{
    const auto first = folders.vst3Folder.getChildFile ("Vardune.vst3");
    ASSERT_TRUE (first.createDirectory());
    writeRegistry ("{\"vardune\": {\"version\": \"1\", \"paths\": [" + juce::JSON::toString (first.getFullPathName())
                   + ", \"/nowhere/second\"]},"
                   " \"gone\": {\"version\": \"1\", \"paths\": [\"/nowhere/Gone.vst3\"]},"
                   " \"empty\": {\"version\": \"1\", \"paths\": []}}");
    auto controller = makeController();

    // The three ids cover a first path that does not exist, an empty path list and no record at
    // all. They run before the successful reveal so that the list can be checked for being empty.
    for (auto id : { "gone", "empty", "absent" })
    {
        SCOPED_TRACE (id);
        controller->showInFolder (id);
        EXPECT_TRUE (revealed.isEmpty());
    }

    controller->showInFolder ("vardune");
    // One entry is expected: the record's second path is not revealed.
    EXPECT_EQ (revealed, juce::Array<juce::File> (first));
}

TEST_F (ControllerInstallTest, UninstallEndsWithItsOutcomeAndInstallClearsIt)
{
    const auto item = folders.vst3Folder.getChildFile ("Vardune.vst3");
    // Creating a file inside makes the item a folder with content, so the uninstall has to remove
    // a whole tree.
    ASSERT_TRUE (item.getChildFile ("binary").create());
    writeRegistry ("{\"vardune\": {\"version\": \"1\", \"paths\": [" + juce::JSON::toString (item.getFullPathName()) + "]}}");
    auto controller = makeController();
    const auto product = productWith ("vardune", "1");

    controller->uninstall (product);
    // Read before the message loop runs, right after the call returns.
    EXPECT_FALSE (controller->getJob ("vardune").running) << "an uninstall has no running state";
    ASSERT_TRUE (runMessageLoopUntil ([&] { return controller->getBusyCount() == 0; }));
    // An empty message is how a successful uninstall ends; the second uninstall below finds no
    // record any more and ends with a text.
    EXPECT_EQ (controller->getJob ("vardune").message, "");
    EXPECT_FALSE (item.exists());
    EXPECT_EQ (controller->getInstallState (product), notInstalled);

    controller->uninstall (product);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return controller->getBusyCount() == 0; }));
    EXPECT_EQ (controller->getJob ("vardune").message,
               juce::String::fromUTF8 ("Ce produit n'a pas été installé par Pellory."));

    // Holding the pool keeps the new install from failing and writing a message of its own before
    // the cleared one is checked.
    std::atomic<bool> release { false };
    std::atomic<int> started { 0 };
    blockPool (*controller, release, started);
    controller->install (product);
    EXPECT_EQ (controller->getJob ("vardune").message, "") << "a new install clears the old outcome";
    release = true;
    // The blocking tasks still use release and started, which are destroyed before the controller,
    // so the pool must be drained here.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return controller->getBusyCount() == 0; }));
}
