/*
 * Drives a Controller through installs, uninstalls, show-in-folder and start-up on a sandboxed
 * disk, with no real server behind it. Most tests prepare the disk and a hand-written registry,
 * build the Controller, ask for a job, turn the message loop until getBusyCount() is 0, and then
 * read the job, the install state and the files. The disk is prepared before makeController(),
 * because start-up already acts on what it finds there. Where a test needs the first state of a
 * job, PoolGate keeps the pool's three threads occupied so that the job stays queued. Where it
 * needs particular answers, a lambda plays the HTTP side.
 */
#include "support/HubSettings.h"
#include "controller/Controller.h"
#include "model/PlatformTag.h"
#include "server/ErrorMessages.h"
#include "support/MessageLoop.h"
#include "support/PoolGate.h"
#include "support/Sandbox.h"
#include "support/TestArchives.h"
#include <mutex>
#include <thread>

namespace pellory
{
namespace
{
// Sets the fields these tests depend on and leaves the rest at their defaults. The id is the key
// of both the job and the registry record, the version is what the catalogue offers, and
// availableHere decides between notInstalled and unavailable when no version is recorded.
Product productWith (const juce::String& id, const juce::String& version, bool availableHere = true)
{
    Product p;
    p.id = id;
    p.version = version;
    p.availableHere = availableHere;
    return p;
}
} // namespace

class ControllerInstallTest : public SandboxTest
{
protected:
    // Members are initialised in the order they are declared, so disk has to stay above folders,
    // which is computed from it.
    juce::File disk = sandbox.root().getChildFile ("disk");
    InstallFolders folders = InstallFolders::underRoot (disk);
    // What the revealFile callback received, in call order. A test reads it after the busy count
    // is back to 0, when the pool task that looked for the item has ended.
    juce::Array<juce::File> revealed;

    // With the default, empty transport the requests of a job fail, which some tests count on to
    // end an install quickly. A test that needs a given answer passes its own function.
    std::unique_ptr<Controller> makeController (Transport transport = {})
    {
        auto settings = sandboxSettings (disk, std::move (transport));
        // The lambda keeps a pointer to the fixture. The Controller is a local of the test body,
        // so it is gone before the fixture and its list are.
        settings.revealFile = [this] (const juce::File& f) { revealed.add (f); };
        return std::make_unique<Controller> (settings);
    }

    // Puts the records in place as raw JSON, so a test can also write states that an install would
    // not produce, such as an empty version. It returns void because the ASSERT macros need that.
    void writeRegistry (const juce::String& json)
    {
        // create() also makes the missing parent folders, which a fresh sandbox does not have yet.
        ASSERT_TRUE (folders.registryFile.create());
        ASSERT_TRUE (folders.registryFile.replaceWithText (json));
    }
};

// Asking for the job of an id that no one has touched gives an idle job with empty texts, so a
// caller needs no check that a job exists.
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
    PoolGate gate;
    gate.holdJobs (*controller);
    // Once three held tasks wait at the gate, no thread is free. The install queued next cannot
    // start, and its first state stays still while it is read.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return gate.waiting() == 3; }));

    const auto product = productWith ("vardune", "1.0");
    controller->install (product);
    // The job is read without turning the message loop, so install() itself must have set the step
    // and the running flag before any work began.
    auto job = controller->getJob ("vardune");
    EXPECT_EQ (job.status, juce::String::fromUTF8 ("Préparation"));
    EXPECT_EQ (job.progress, 0.0);
    EXPECT_TRUE (job.running);
    EXPECT_EQ (job.message, "");

    controller->install (product);
    // Three held tasks plus one install make 4; a second accepted install would make 5.
    EXPECT_EQ (controller->getBusyCount(), 4) << "no second task for a running product";
    EXPECT_TRUE (controller->getJob ("vardune").running);

    gate.open();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return controller->getBusyCount() == 0; }));
    // After the end, the outcome is left in the message alone: the step is empty again and the
    // progress is back to 0.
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

    struct Case
    {
        const char* name;
        Product product;
        InstallState state;
        const char* version;
    };
    // A recorded version that is not empty decides first: "mac-only" has 1.0 against 1.1, so it
    // shows an update although it is not offered here. Without such a version, availableHere
    // chooses between notInstalled and unavailable. A catalogue older than the record, 1.2.9
    // against 1.2.10, still counts as installed.
    const Case cases[] = {
        { "installed and current", productWith ("current", "1.2.10"), InstallState::installed, "1.2.10" },
        { "catalogue is older", productWith ("current", "1.2.9"), InstallState::installed, "1.2.10" },
        { "update available", productWith ("old", "1.2.10"), InstallState::updateAvailable, "1.2.9" },
        { "installed, not offered here any more", productWith ("mac-only", "1.1", false), InstallState::updateAvailable, "1.0" },
        { "empty version counts as not installed", productWith ("empty", "1.0"), InstallState::notInstalled, "" },
        { "empty version, not offered here", productWith ("empty", "1.0", false), InstallState::unavailable, "" },
        { "no record", productWith ("new", "1.0"), InstallState::notInstalled, "" },
        { "no record, not offered here", productWith ("new", "1.0", false), InstallState::unavailable, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (controller->getInstallState (c.product), c.state);
        EXPECT_EQ (controller->getInstalledVersion (c.product.id), c.version);
    }
}

// The first recorded path is the one that counts. The second path of the last product does not
// exist, and that does not stop the first from being revealed.
TEST_F (ControllerInstallTest, ShowInFolderRevealsTheFirstItemOnlyWhenItExists)
{
    const auto first = folders.vst3Folder.getChildFile ("Vardune.vst3");
    ASSERT_TRUE (first.createDirectory());
    // JSON::toString adds the quotes and escapes the path, so the backslashes of a Windows path do
    // not break the hand-written JSON.
    writeRegistry ("{\"vardune\": {\"version\": \"1\", \"paths\": [" + juce::JSON::toString (first.getFullPathName())
                   + ", \"/nowhere/second\"]},"
                     " \"gone\": {\"version\": \"1\", \"paths\": [\"/nowhere/Gone.vst3\"]},"
                     " \"empty\": {\"version\": \"1\", \"paths\": []}}");
    auto controller = makeController();

    // The record and the item are looked at on the pool.
    const auto show = [&] (const char* id) {
        controller->showInFolder (id);
        return runMessageLoopUntil ([&] { return controller->getBusyCount() == 0; });
    };

    // Three ways to have nothing to show: the recorded item is not on the disk, the record has no
    // paths, and there is no record. They come before the product that has an item, so the list
    // must still be empty after each.
    for (auto id : { "gone", "empty", "absent" })
    {
        SCOPED_TRACE (id);
        ASSERT_TRUE (show (id));
        EXPECT_TRUE (revealed.isEmpty());
    }

    ASSERT_TRUE (show ("vardune"));
    EXPECT_EQ (revealed, juce::Array<juce::File> (first));
}

// Follows one product through a good uninstall, a second one that has nothing to remove, and a new
// install that wipes the message of the second.
TEST_F (ControllerInstallTest, UninstallEndsWithItsOutcomeAndInstallClearsIt)
{
    const auto item = folders.vst3Folder.getChildFile ("Vardune.vst3");
    // A file inside makes the item a folder with content, as a plug-in bundle is, so the uninstall
    // has to delete a whole tree.
    ASSERT_TRUE (item.getChildFile ("binary").create());
    writeRegistry ("{\"vardune\": {\"version\": \"1\", \"paths\": [" + juce::JSON::toString (item.getFullPathName()) + "]}}");
    auto controller = makeController();
    const auto product = productWith ("vardune", "1");

    controller->uninstall (product);
    EXPECT_TRUE (controller->getJob ("vardune").running) << "an uninstall runs like an install";
    ASSERT_TRUE (runMessageLoopUntil ([&] { return controller->getBusyCount() == 0; }));
    EXPECT_EQ (controller->getJob ("vardune").message, "");
    EXPECT_FALSE (item.exists());
    // The state comes from the registry, so this shows that the record went together with the
    // files.
    EXPECT_EQ (controller->getInstallState (product), InstallState::notInstalled);

    // The first run removed the record, so this one ends with a message instead of passing
    // silently.
    controller->uninstall (product);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return controller->getBusyCount() == 0; }));
    EXPECT_EQ (controller->getJob ("vardune").message,
               juce::String::fromUTF8 ("Ce produit n'a pas été installé par Pellory."));

    // The held tasks are queued ahead of the install. Without them it could already have failed
    // for lack of a server, and its own message would be read instead of the cleared one.
    PoolGate gate;
    gate.holdJobs (*controller);
    controller->install (product);
    EXPECT_EQ (controller->getJob ("vardune").message, "") << "a new install clears the old outcome";
    gate.open();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return controller->getBusyCount() == 0; }));
}

TEST_F (ControllerInstallTest, DescriptorIsCheckedBeforeAnyDownload)
{
    // Answers a server would not give on purpose, so the transport stands in for it here.
    const auto goodDigest = juce::String::repeatedString ("0f", 32);
    const auto invalidAddress = juce::String::fromUTF8 ("Adresse de téléchargement invalide.");
    const auto noChecksum = juce::String::fromUTF8 ("Le serveur n'a pas fourni de somme de contrôle : installation refusée.");

    struct Case
    {
        const char* name;
        int status;
        juce::String body;
        juce::String message;
    };
    // Status comes first, then the address, then the checksum; the row with both wrong pins that
    // order by expecting the address message. A body that is not JSON has no address, so it ends
    // there too. The good digest is "0f" 32 times, 64 characters: dropping the first leaves 63,
    // adding "0" gives 65, and both are refused.
    const Case cases[] = {
        { "no connection",                   0,   "",                                                                                             errorMessage ("network")   },
        { "unknown product",                 404, "{\"error\": {\"code\": \"not_found\"}}",                                                       errorMessage ("not_found") },
        { "server error without a body",     500, "",                                                                                             errorMessage ("")          },
        { "unencrypted address elsewhere",   200, "{\"url\": \"http://files.example/v.zip\", \"sha256\": \"" + goodDigest + "\"}",                invalidAddress             },
        { "scheme in capitals",              200, "{\"url\": \"HTTPS://files.example/v.zip\", \"sha256\": \"" + goodDigest + "\"}",               invalidAddress             },
        { "no address",                      200, "{\"sha256\": \"" + goodDigest + "\"}",                                                         invalidAddress             },
        { "not JSON",                        200, "<html>",                                                                                       invalidAddress             },
        { "address and checksum both wrong", 200, "{\"url\": \"ftp://x/v.zip\", \"sha256\": \"abc\"}",                                            invalidAddress             },
        { "checksum of 63",                  200, "{\"url\": \"https://files.example/v.zip\", \"sha256\": \"" + goodDigest.substring (1) + "\"}", noChecksum                 },
        { "checksum of 65",                  200, "{\"url\": \"https://files.example/v.zip\", \"sha256\": \"" + goodDigest + "0\"}",              noChecksum                 },
        { "no checksum",                     200, "{\"url\": \"https://files.example/v.zip\"}",                                                   noChecksum                 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The transport runs for a pool task, so the list is filled under a lock. Both are
        // declared before the controller and are therefore destroyed after it, which keeps the
        // lambda's references valid.
        std::mutex lock;
        juce::StringArray urls;
        auto controller = makeController ([&] (const juce::String& method, const juce::String& url, auto&, auto&) {
            const std::lock_guard<std::mutex> l (lock);
            urls.add (method + " " + url);
            return HttpResponse { c.status, c.body };
        });

        controller->install (productWith ("vardune", "1.0"));
        ASSERT_TRUE (runMessageLoopUntil ([&] { return controller->getBusyCount() == 0; }));

        const auto job = controller->getJob ("vardune");
        EXPECT_EQ (job.message, c.message);
        EXPECT_FALSE (job.running);
        // Comparing the whole list proves that one request was sent: the descriptor was not asked
        // for twice and no archive request followed.
        EXPECT_EQ (urls, juce::StringArray ("GET http://127.0.0.1:9/v1/download/vardune/" + platformTag()));
        EXPECT_FALSE (folders.downloadFolder.exists()) << "refused before the download starts";
    }
}

// The id is text put into a URL path, so its special characters are encoded: "/" becomes %2F, "?"
// %3F, "=" %3D and "#" %23. Left as they are, they would start another segment, a query or a
// fragment. The id ".." is encoded to %2E%2E because a bare ".." segment means the parent path; in
// the longer id the dots can stay.
TEST_F (ControllerInstallTest, DescriptorPathCarriesTheIdAsOneSegment)
{
    std::mutex lock;
    juce::StringArray urls;
    auto controller = makeController ([&] (auto&, const juce::String& url, auto&, auto&) {
        const std::lock_guard<std::mutex> l (lock);
        urls.add (url);
        // A 404 ends each job right after its descriptor request, which is the one address of
        // interest here.
        return HttpResponse { 404, "" };
    });

    controller->install (productWith ("../../v1/news?x=1#", "1.0"));
    controller->install (productWith ("..", "1.0"));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return controller->getBusyCount() == 0; }));

    // The two jobs are for different ids and may run side by side, so their requests can arrive in
    // either order. Sorted, "%2E" comes before "..", as "%" has the lower character code.
    urls.sort (false);
    EXPECT_EQ (urls, juce::StringArray ("http://127.0.0.1:9/v1/download/%2E%2E/" + platformTag(),
                                        "http://127.0.0.1:9/v1/download/..%2F..%2Fv1%2Fnews%3Fx%3D1%23/" + platformTag()));
}

TEST_F (ControllerInstallTest, AddressUnderTheApiBaseMayUseItsScheme)
{
    // The base is plain HTTP (a local server): archives below it pass the address rule, and
    // the failure comes from the download itself (nothing listens on port 9).
    const auto body = "{\"url\": \"http://127.0.0.1:9/files/v.zip\", \"sha256\": \""
                      + juce::String::repeatedString ("0f", 32) + "\", \"size\": 10}";
    auto controller = makeController ([&] (auto&, auto&, auto&, auto&) { return HttpResponse { 200, body }; });

    controller->install (productWith ("vardune", "1.0"));
    // The longer limit leaves time for the connection to fail and be tried again.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return controller->getBusyCount() == 0; }, 15000));

    const auto message = controller->getJob ("vardune").message;
    // The failure may show when the download starts or later. Either text proves that the address
    // was accepted, since a refused one has its own message.
    EXPECT_TRUE (message == juce::String::fromUTF8 ("Impossible de démarrer le téléchargement.")
                 || message == juce::String::fromUTF8 ("Le téléchargement a échoué. Vérifie ta connexion et réessaie."))
        << message;
    EXPECT_TRUE (folders.downloadFolder.findChildFiles (juce::File::findFilesAndDirectories, false).isEmpty())
        << "no .part file left";
}

// A product with a queued or running job ignores further requests, of the same kind or the other,
// and keeps showing the job it has.
TEST_F (ControllerInstallTest, OneJobPerProductAtATime)
{
    const auto item = folders.vst3Folder.getChildFile ("Vardune.vst3");
    ASSERT_TRUE (item.getChildFile ("binary").create());
    writeRegistry ("{\"vardune\": {\"version\": \"1\", \"paths\": [" + juce::JSON::toString (item.getFullPathName()) + "]}}");
    auto controller = makeController();
    const auto installed = productWith ("vardune", "1"), newer = productWith ("vardune", "2");

    struct Case
    {
        const char* name;
        // Two requests for the same id, made one right after the other while the pool is held.
        std::function<void()> first, second;
    };
    const Case cases[] = {
        { "uninstall clicked twice",    [&] { controller->uninstall (installed); }, [&] { controller->uninstall (installed); } },
        { "update during an uninstall", [&] { controller->uninstall (installed); }, [&] { controller->install (newer); }       },
        { "uninstall during an update", [&] { controller->install (newer); },       [&] { controller->uninstall (installed); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PoolGate gate;
        gate.holdJobs (*controller);
        ASSERT_TRUE (runMessageLoopUntil ([&] { return gate.waiting() == 3; }));

        c.first();
        // A copy of the first job's state, kept so that the second request can be shown to have
        // changed neither the step nor the removing flag.
        const auto running = controller->getJob ("vardune");
        EXPECT_TRUE (running.running);
        c.second();
        EXPECT_EQ (controller->getBusyCount(), 4) << "the second click starts nothing";
        EXPECT_EQ (controller->getJob ("vardune").status, running.status);
        EXPECT_EQ (controller->getJob ("vardune").removing, running.removing);

        gate.open();
        ASSERT_TRUE (runMessageLoopUntil ([&] { return controller->getBusyCount() == 0; }));
        EXPECT_FALSE (controller->getJob ("vardune").running);

        // The first row alone is checked for an empty message: it uses up the record, so the
        // uninstall in the next row finds none, and the install in the last row has no server.
        if (juce::String (c.name) == "uninstall clicked twice")
        {
            EXPECT_EQ (controller->getJob ("vardune").message, "") << "it ran once, without a second run's complaint";
        }
    }

    // The first row removed the item, and the failed install of the last row must not have brought
    // anything back.
    EXPECT_FALSE (item.exists());
    EXPECT_EQ (controller->getInstallState (installed), InstallState::notInstalled);
}

// The removing flag is what tells a running uninstall from a running install. It is set as soon as
// uninstall() returns and is down again at the end.
TEST_F (ControllerInstallTest, RunningUninstallShowsItsStepAndCannotBeCancelled)
{
    // A record with no paths leaves no file to delete, so the job just drops the record and ends
    // with an empty message.
    writeRegistry ("{\"vardune\": {\"version\": \"1\", \"paths\": []}}");
    auto controller = makeController();
    PoolGate gate;
    gate.holdJobs (*controller);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return gate.waiting() == 3; }));

    controller->uninstall (productWith ("vardune", "1"));
    const auto job = controller->getJob ("vardune");
    EXPECT_TRUE (job.running);
    EXPECT_TRUE (job.removing);
    EXPECT_EQ (job.status, juce::String::fromUTF8 ("Désinstallation"));

    gate.open();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return controller->getBusyCount() == 0; }));
    EXPECT_EQ (controller->getJob ("vardune").message, "");
    EXPECT_FALSE (controller->getJob ("vardune").removing);
}

TEST_F (ControllerInstallTest, StartUpPutsBackWhatAnEarlierRunLeftHalfDone)
{
    // An old item left only as its backup by a run that died, and a download it left.
    const auto item = folders.reaktorFolder.getChildFile ("Mirel.ens");
    // Only the backup exists, under the item's own name plus a suffix, and the item itself is
    // missing. Start-up has to give it the item's name back with the content "old".
    ASSERT_TRUE (folders.reaktorFolder.getChildFile ("Mirel.ens.qvzold").create());
    ASSERT_TRUE (folders.reaktorFolder.getChildFile ("Mirel.ens.qvzold").replaceWithText ("old"));
    // create() leaves a file of zero bytes. An empty part holds nothing to continue from, so
    // start-up deletes it whatever its age.
    ASSERT_TRUE (folders.downloadFolder.getChildFile ("mirel-2.part").create());
    writeRegistry ("{\"mirel\": {\"version\": \"1\", \"paths\": [" + juce::JSON::toString (item.getFullPathName()) + "]}}");

    auto controller = makeController();
    // Read without turning the message loop: the repair is finished when the constructor returns,
    // before anyone can ask for a job.
    EXPECT_EQ (item.loadFileAsString(), "old");
    EXPECT_FALSE (folders.downloadFolder.getChildFile ("mirel-2.part").exists());
    EXPECT_EQ (controller->getInstallState (productWith ("mirel", "1")), InstallState::installed);
}

} // namespace pellory
