/*
 * Takes install, update, verify and uninstall jobs through their whole course against a local API
 * server, with archives unpacked to a sandboxed disk. The fixture keeps one signed-in Controller;
 * a test injects faults by URL prefix, starts a job, turns the message loop, and compares the
 * message, files, registry and recorded requests with what it expects. Several tests stop a job
 * midway by cancelling or by destroying the Controller, then check what is left behind. A fault is
 * set before the job that should meet it, since it is used up by the next matching requests.
 */
#include "controller/Controller.h"
#include "model/PlatformTag.h"
#include "server/ErrorMessages.h"
#include "support/PoolGate.h"
#include "support/DevApiServer.h"
#include "support/HubSettings.h"
#include "support/MessageLoop.h"
#include "support/SignedInServerTest.h"
#include "support/TestArchives.h"
#include "support/TimeScale.h"
#include "support/Utf8.h"

#if ! JUCE_WINDOWS
#include <sys/mount.h>
#endif

namespace pellory
{
namespace
{
// Time bounds stretch under sanitizers, which slow every call several times over.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr juce::uint32 sanitizerSlowdown = 4;
#else
// Multiplies limits such as the 1000 ms for a cancel, which becomes 4000 ms when one of the two
// sanitizer macros is defined.
constexpr juce::uint32 sanitizerSlowdown = 1;
#endif
} // namespace

// Install, update and uninstall jobs from the descriptor to the registry, against the local
// API server: real descriptors, real archives over HTTP, real files.
class InstallJobServerTest : public SignedInServerTest
{
protected:
    /** Runs one install to its end and returns the job's outcome. */
    juce::String installAndWait (const Product& p)
    {
        controller->install (p);
        // EXPECT and not ASSERT, as the function returns a value. After a timeout the test is
        // marked as failed and the message is still returned; an empty message means success.
        EXPECT_TRUE (waitUntilIdle());
        return controller->getJob (p.id).message;
    }

    // The same for an uninstall, with an empty message for success here too.
    juce::String uninstallAndWait (const Product& p)
    {
        controller->uninstall (p);
        EXPECT_TRUE (waitUntilIdle());
        return controller->getJob (p.id).message;
    }

    // The file as raw text, so that a comparison also notices a changed order of records, not just
    // changed values.
    juce::String registryText() const { return folders.registryFile.loadFileAsString(); }

    /** Waits (on the message loop) until the product's job shows the step. */
    bool waitForStep (const juce::String& id, const juce::String& step)
    {
        // The step is looked at between messages, so a very short one can pass unseen. The tests
        // that use this slow the server down first.
        return runMessageLoopUntil ([&] { return controller->getJob (id).status == step; }, 10000);
    }

    /** Publishes a version of vardune whose bundle holds `files` files of `mib` MiB of zeros
        (an archive of a few MiB); returns the product at that version. */
    Product publishZeros (const juce::String& version, int files, int mib)
    {
        // Starts at 0 so that a call without an answer fails the check for 200.
        int status = 0;
        server.control ("POST", "/dev/publish",
                        juce::JSON::parse ("{\"id\": \"vardune\", \"version\": \"" + version + "\", \"zero_files\": "
                                           + juce::String (files) + ", \"zero_mib\": " + juce::String (mib) + "}"),
                        &status);
        EXPECT_EQ (status, 200);
        auto vardune = product ("vardune");
        // Set by hand, so the result does not depend on the catalogue having been read again after
        // the publish.
        vardune.version = version;
        return vardune;
    }

    /** The zero-filled files unpacked so far under the hidden name beside Vardune.vst3, with
        their sizes. */
    std::vector<juce::int64> stagedZeros() const
    {
        // Empty until the first file appears. The job is writing while this runs, so repeated
        // calls show the sizes growing, which is how the tests tell which phase it is in.
        std::vector<juce::int64> sizes;

        for (const auto& staging : folders.vst3Folder.findChildFiles (juce::File::findDirectories, false, ".*"))
            for (const auto& file : staging.getChildFile ("Contents/Resources/Zeros").findChildFiles (juce::File::findFiles, false))
                sizes.push_back (file.getSize());

        return sizes;
    }

    /** Signs in again with a Controller whose download folder is `downloads`. */
    void restartWithDownloadFolder (const juce::File& downloads)
    {
        // The old Controller has to be gone before another one works on the same disk and
        // registry.
        controller.reset();
        folders.downloadFolder = downloads;
        auto settings = sandboxSettings (disk, server);
        // Replaces the folders that sandboxSettings chose; without this line the new download
        // folder would be ignored.
        settings.folders = folders;
        settings.revealFile = [] (const juce::File&) {};
        controller = std::make_unique<Controller> (settings);
        controller->signIn (DevApiServer::demoEmail, DevApiServer::demoPassword);
        ASSERT_TRUE (waitUntilIdle());
        ASSERT_TRUE (controller->isSignedIn());
    }
};

// Takes one product from nothing to 1.4.2, then to 1.5.0, then away again, with a second product
// installed in between to show that its record is left alone.
TEST_F (InstallJobServerTest, InstallUpdateAndUninstallFromDescriptorToRegistry)
{
    auto vardune = product ("vardune");
    const auto item = folders.vst3Folder.getChildFile ("Vardune.vst3");
    EXPECT_EQ (controller->getInstallState (vardune), InstallState::notInstalled);

    EXPECT_EQ (installAndWait (vardune), "");
    const auto job = controller->getJob ("vardune");
    // A successful job goes back to the idle values, so nothing but the registry and the files
    // shows that it ran.
    EXPECT_FALSE (job.running);
    EXPECT_EQ (job.status, "");
    EXPECT_EQ (job.progress, 0.0);

    // The local server packs each platform's own bundle layout.
    const auto binary = platformTag() == "win" ? "Contents/x86_64-win/Vardune.vst3" : "Contents/x86_64-linux/Vardune.so";
    EXPECT_EQ (item.getChildFile ("Contents/Resources/VERSION.txt").loadFileAsString(), "vardune 1.4.2 " + platformTag() + "\n");
    // 2048 * 1024 is 2,097,152 bytes: the binary was unpacked to its full length.
    EXPECT_EQ (item.getChildFile (binary).getSize(), 2048 * 1024);
    // An update moves the old item aside under this name, and no such backup may remain once the
    // job has ended.
    EXPECT_EQ (listTree (folders.vst3Folder).indexOf ("Vardune.vst3.qvzold"), -1);
    EXPECT_TRUE (downloadLeftovers().isEmpty()) << downloadLeftovers().joinIntoString (", ");
    EXPECT_EQ (controller->getInstallState (vardune), InstallState::installed);
    EXPECT_EQ (controller->getInstalledVersion ("vardune"), "1.4.2");
    EXPECT_EQ (controller->getInstaller().getFirstInstalledPath ("vardune"), item);
    // One descriptor and one archive request: the job neither asked twice nor downloaded twice.
    EXPECT_EQ (server.countRequests ("GET", "/v1/download/vardune/" + platformTag()), 1);
    EXPECT_EQ (server.countRequests ("GET", "/files/"), 1);

    // The server notes how each request was authorised. The descriptor is part of the API and
    // needs the token; the archive request has to go out without it.
    for (const auto& request : server.requests())
    {
        const auto path = request["path"].toString();

        if (path.startsWith ("/files/"))
        {
            EXPECT_EQ (request["authorization"].toString(), "none") << "the token never goes to the archive host";
        }
        else if (path.startsWith ("/v1/download/"))
        {
            EXPECT_EQ (request["authorization"].toString(), "bearer");
        }
    }

    // A second product goes after it in the registry; the update keeps vardune first.
    EXPECT_EQ (installAndWait (product ("orlune")), "");
    server.control ("POST", "/dev/publish", juce::JSON::parse ("{\"id\": \"vardune\", \"version\": \"1.5.0\"}"));
    vardune.version = "1.5.0";
    EXPECT_EQ (controller->getInstallState (vardune), InstallState::updateAvailable);

    EXPECT_EQ (installAndWait (vardune), "");
    EXPECT_EQ (item.getChildFile ("Contents/Resources/VERSION.txt").loadFileAsString(), "vardune 1.5.0 " + platformTag() + "\n");
    EXPECT_EQ (listTree (folders.vst3Folder).indexOf ("Vardune.vst3.qvzold"), -1);
    EXPECT_EQ (controller->getInstallState (vardune), InstallState::installed);
    // The position in the raw text shows that the update replaced the record in place. Removing
    // and adding it would have put it after the other product.
    EXPECT_LT (registryText().indexOf ("\"vardune\""), registryText().indexOf ("\"orlune\""));
    EXPECT_TRUE (downloadLeftovers().isEmpty());

    EXPECT_EQ (uninstallAndWait (vardune), "");
    EXPECT_FALSE (item.exists());
    EXPECT_EQ (controller->getInstallState (vardune), InstallState::notInstalled);
    EXPECT_EQ (controller->getInstalledVersion ("orlune"), "1.0.3");
}

// Installing an installed product again takes the same path as an update, so each fault here meets
// a product that has something to lose.
TEST_F (InstallJobServerTest, FailedUpdatesLeaveTheInstalledProductAlone)
{
    const auto sorel = product ("sorel-verb");
    ASSERT_EQ (installAndWait (sorel), "");
    // The text of the registry and the list of files after the good install; every failure below
    // must leave both exactly as they are here.
    const auto registryBefore = registryText();
    const auto treeBefore = listTree (folders.vst3Folder);
    const auto downloadFailed = utf8 ("Le téléchargement a échoué. Vérifie ta connexion et réessaie.");

    struct Case
    {
        const char* name;
        // Selects which of the job's two requests meets the fault: "/v1/download/" is the
        // descriptor, "/files/" the archive.
        const char* prefix;
        const char* fault;
        // The messages accepted for the row. A dropped connection has two, because it may show
        // when the download starts or while it runs.
        juce::StringArray messages;
    };
    const Case cases[] = {
        { "archive missing",                 "/files/",       "{\"status\": 404}",                            { downloadFailed }                                                                          },
        { "archive cut short",               "/files/",       "{\"truncate\": true}",                         { utf8 ("Le fichier téléchargé est incomplet.") }                                           },
        { "connection dropped at every try", "/files/",       "{\"drop\": true}",                             { downloadFailed, utf8 ("Impossible de démarrer le téléchargement.") }                      },
        { "digest does not match",           "/v1/download/", "{\"wrong_sha256\": true}",                     { utf8 ("Le fichier est corrompu (somme de contrôle différente). Rien n'a été installé.") } },
        { "descriptor refused",              "/v1/download/", "{\"status\": 503, \"code\": \"maintenance\"}", { errorMessage ("maintenance") }                                                            },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A broken connection is tried three times more: the fault holds for each.
        server.injectFault (c.prefix, juce::String (c.fault).contains ("drop") ? 4 : 1, juce::JSON::parse (c.fault));

        const auto message = installAndWait (sorel);
        EXPECT_TRUE (c.messages.contains (message)) << message;
        EXPECT_FALSE (controller->getJob ("sorel-verb").running);
        EXPECT_EQ (registryText(), registryBefore);
        EXPECT_EQ (listTree (folders.vst3Folder), treeBefore);
        EXPECT_TRUE (downloadLeftovers().isEmpty()) << downloadLeftovers().joinIntoString (", ");
    }

    EXPECT_EQ (installAndWait (sorel), "") << "faults used up: the next try works";
}

TEST_F (InstallJobServerTest, UnknownProductIsRefusedByTheServer)
{
    Product ghost;
    ghost.id = "no-such-product";
    // The product has nothing but an id, as the server is the one to refuse it. The refusal comes
    // with the descriptor, before the download folder is created.
    EXPECT_EQ (installAndWait (ghost), errorMessage ("not_found"));
    EXPECT_FALSE (folders.downloadFolder.exists());
}

TEST_F (InstallJobServerTest, CancelDuringASlowDownload)
{
    const auto vardune = product ("vardune");
    // Spreads the archive over 8 seconds, so the cancel arrives while bytes are still coming in.
    server.injectFault ("/files/", 1, juce::JSON::parse ("{\"delay_ms\": 8000}"));

    controller->install (vardune);
    ASSERT_TRUE (waitForStep ("vardune", utf8 ("Téléchargement")));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return controller->getJob ("vardune").progress > 0.0; }, 5000))
        << "progress rises while bytes flow";
    // The download fills the progress up to 0.8, even when it is complete.
    EXPECT_LE (controller->getJob ("vardune").progress, 0.8);

    const auto cancelledAt = juce::Time::getMillisecondCounter();
    controller->cancelJob ("vardune");
    ASSERT_TRUE (waitUntilIdle());
    // Shorter than the 8-second download, so the job must have been interrupted. The difference of
    // two unsigned counters stays right even when the counter wraps round to 0 between them.
    EXPECT_LT (juce::Time::getMillisecondCounter() - cancelledAt, static_cast<juce::uint32> (stretched (3000)));

    EXPECT_EQ (controller->getJob ("vardune").message, utf8 ("Annulé."));
    EXPECT_TRUE (downloadLeftovers().isEmpty()) << "no .part left";
    // Nothing was unpacked, so the install folder was not even created.
    EXPECT_FALSE (folders.vst3Folder.exists());
    EXPECT_EQ (controller->getInstallState (vardune), InstallState::notInstalled);
}

TEST_F (InstallJobServerTest, CancelWhilePreparingStopsBeforeTheDownload)
{
    const auto vardune = product ("vardune");
    server.injectFault ("/files/", 1, juce::JSON::parse ("{\"delay_ms\": 3000}"));

    PoolGate gate;
    // Keeps the install queued, so the cancel is certain to come before its first request.
    gate.holdJobs (*controller);

    controller->install (vardune);
    EXPECT_EQ (controller->getJob ("vardune").status, utf8 ("Préparation"));
    // Cancelling a queued job raises its flag and leaves it in the queue. The job sees the flag
    // when it gets a thread, and that is where its message comes from.
    controller->cancelJob ("vardune");
    gate.open();
    ASSERT_TRUE (waitUntilIdle());

    EXPECT_EQ (controller->getJob ("vardune").message, utf8 ("Annulé."));
    EXPECT_EQ (server.countRequests ("GET", "/files/"), 0) << "a cancel seen before the download sends no request";
    EXPECT_TRUE (downloadLeftovers().isEmpty());
    EXPECT_FALSE (folders.vst3Folder.exists());
}

TEST_F (InstallJobServerTest, InstallAgainClearsAPendingCancel)
{
    const auto sorel = product ("sorel-verb");
    server.injectFault ("/files/", 1, juce::JSON::parse ("{\"delay_ms\": 500}"));

    PoolGate gate;
    gate.holdJobs (*controller);

    controller->install (sorel);
    controller->cancelJob ("sorel-verb");
    controller->install (sorel); // ignored as a job, but the cancel flag is lowered again
    // Three held tasks and one install: the repeated click added no job. The install that succeeds
    // below is the first one, with its cancel withdrawn.
    EXPECT_EQ (controller->getBusyCount(), 4);
    gate.open();
    ASSERT_TRUE (waitUntilIdle());

    EXPECT_EQ (controller->getJob ("sorel-verb").message, "");
    EXPECT_EQ (controller->getInstalledVersion ("sorel-verb"), "1.1.0");
}

TEST_F (InstallJobServerTest, ClosingDuringADownloadStopsItAndTheNextStartContinuesIt)
{
    // Half the archive, then nothing: quitting must stop the download, keep those bytes, and
    // the next start must ask only for the rest.
    server.injectFault ("/files/", 1, juce::JSON::parse ("{\"stall_body_ms\": 60000}"));
    controller->install (product ("vardune"));
    // The name is made of the id and the version. It is how the next start finds the bytes again,
    // and how parts of different versions stay apart.
    const auto part = folders.downloadFolder.getChildFile ("vardune-1.4.2.part");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return controller->getJob ("vardune").progress > 0.0; }, 10000))
        << "bytes received";

    const auto start = juce::Time::getMillisecondCounter();
    // Destroying the Controller returns once the job has stopped. The server would hold the
    // connection for 60 seconds, so ending within the limit means the job did not wait for it.
    controller.reset();
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, static_cast<juce::uint32> (stretched (5000))) << "the cancel flag ends the download";
    const auto kept = part.getSize();
    EXPECT_GT (kept, 0) << "the part is kept for the next start";
    EXPECT_FALSE (folders.vst3Folder.exists());

    // Builds a new signed-in Controller on the same disk, as a second start of the program would.
    SetUp();
    // A failed ASSERT inside SetUp() returns from SetUp() alone, so the test has to ask whether
    // one happened.
    ASSERT_FALSE (HasFatalFailure());
    ASSERT_EQ (part.getSize(), kept) << "starting again keeps a recent part";
    EXPECT_EQ (installAndWait (product ("vardune")), "");
    // The first request asked for the whole archive and had no range. The second starts at the
    // size kept: with 1000 bytes on the disk it would be "bytes=1000-".
    EXPECT_EQ (archiveRanges(), juce::StringArray ("", "bytes=" + juce::String (kept) + "-"));
    EXPECT_EQ (controller->getInstalledVersion ("vardune"), "1.4.2");
    EXPECT_TRUE (downloadLeftovers().isEmpty()) << downloadLeftovers().joinIntoString (", ");
}

TEST_F (InstallJobServerTest, StartUpRemovesOnlyEmptyAndWeekOldParts)
{
    // Closed first, so that the files below appear between two runs and are met by the next
    // start-up.
    controller.reset();
    ASSERT_TRUE (folders.downloadFolder.createDirectory());
    // The time is set after the text, since writing the file would make it new again.
    const auto make = [&] (const char* name, const char* content, int daysOld) {
        const auto f = folders.downloadFolder.getChildFile (name);
        EXPECT_TRUE (f.replaceWithText (content));
        EXPECT_TRUE (f.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::days (daysOld)));
    };
    // Six days is within the week and is kept, eight days is past it, and the empty one goes
    // although it is new.
    make ("vardune-1.4.2.part", "half", 6);
    make ("orlune-1.0.3.part", "half", 8);
    make ("mirel-cax-2.0.part", "", 0);

    SetUp();
    ASSERT_FALSE (HasFatalFailure());
    // The number in brackets is the size: the four characters of "half" are still there.
    EXPECT_EQ (downloadLeftovers(), juce::StringArray ("vardune-1.4.2.part (4)"));
}

// Catches one install in three different phases and cancels it there. The archive expands to two
// files of 400 MiB each, so that unpacking and flushing last long enough to be seen.
TEST_F (InstallJobServerTest, CancelStopsEveryPhaseWithinASecondAndLeavesNothing)
{
    constexpr int zeroFiles = 2, zeroMib = 400;
    const auto big = publishZeros ("9.0.0", zeroFiles, zeroMib);
    // Shifting by 20 turns MiB into bytes: 400 << 20 is 419,430,400. The cast comes first so that
    // the shift is done in 64 bits.
    const auto fullSize = (juce::int64) zeroMib << 20;

    struct Case
    {
        const char* name;
        const char* fault; // on the descriptor
        std::function<bool()> reached;
    };
    // The descriptor phase is recognised by its request having arrived. Unpacking means that the
    // first file has some bytes but not all; flushing means that both files exist and the last has
    // its full size.
    const Case cases[] = {
        // One byte a second: without the job's flag the request ran for the exchange's 300 s.
        { "descriptor trickling", "{\"trickle_ms\": 1000}",
         [&] { return server.countRequests ("GET", "/v1/download/") > 0; } },
        { "unpacking",            nullptr,
         [&] { const auto s = stagedZeros(); return ! s.empty() && s.front() > 0 && s.front() < fullSize; }                                                           },
        // Everything written: the files are being flushed to the disk.
        { "flushing to the disk", nullptr,
         [&] { const auto s = stagedZeros(); return s.size() == (size_t) zeroFiles && s.back() == fullSize; }                                                           },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Empties the server's list, so that a descriptor request counted below belongs to this
        // row.
        server.control ("DELETE", "/dev/requests");

        if (c.fault != nullptr)
            server.injectFault ("/v1/download/", 1, juce::JSON::parse (c.fault));

        controller->install (big);
        ASSERT_TRUE (runMessageLoopUntil (c.reached, 60000 * (int) sanitizerSlowdown));

        const auto cancelledAt = juce::Time::getMillisecondCounter();
        controller->cancelJob ("vardune");
        // Waits for the job to show as ended and not for the pool to be idle, as this is the delay
        // a user would see. The pool is waited for afterwards.
        ASSERT_TRUE (runMessageLoopUntil ([&] { return ! controller->getJob ("vardune").running; }, 20000));
        EXPECT_LE (juce::Time::getMillisecondCounter() - cancelledAt, 1000 * sanitizerSlowdown);
        ASSERT_TRUE (waitUntilIdle());

        EXPECT_EQ (controller->getJob ("vardune").message, utf8 ("Annulé."));
        // The tree has to be empty, so the hidden folder the files were unpacked into must be gone
        // as well.
        EXPECT_TRUE (listTree (folders.vst3Folder).isEmpty()) << listTree (folders.vst3Folder).joinIntoString (", ");
        EXPECT_EQ (controller->getInstalledVersion ("vardune"), "");
        EXPECT_TRUE (downloadLeftovers().isEmpty()) << downloadLeftovers().joinIntoString (", ");
    }
}

TEST_F (InstallJobServerTest, ClosingDuringAnUnpackWaitsForTheJobWithoutKillingIt)
{
    // Before, the pools gave up after 1.5 s and killed the worker mid-write: the process aborted.
    const auto big = publishZeros ("9.0.0", 2, 400);
    controller->install (big);
    // Any bytes at all are enough: the point is that a worker is in the middle of writing when the
    // Controller goes.
    ASSERT_TRUE (runMessageLoopUntil ([&] { const auto s = stagedZeros(); return ! s.empty() && s.front() > 0; },
                                      60000 * (int) sanitizerSlowdown));

    const auto start = juce::Time::getMillisecondCounter();
    // The destructor has to make the job stop and then wait for it, including the removal of what
    // it had unpacked, which the next check relies on.
    controller.reset();
    EXPECT_LE (juce::Time::getMillisecondCounter() - start, 2000 * sanitizerSlowdown);
    EXPECT_TRUE (listTree (folders.vst3Folder).isEmpty()) << listTree (folders.vst3Folder).joinIntoString (", ");
    // The record is written for a finished install, so an interrupted first one leaves no registry
    // file at all.
    EXPECT_FALSE (folders.registryFile.exists());
}

#if ! JUCE_WINDOWS
// Gives the job descriptors whose size says nothing useful, or far too much, together with an
// archive that does not end. The free space of the volume is then the one thing that can stop the
// download.
TEST_F (InstallJobServerTest, DownloadsWithoutAUsableSizeStopAtTheVolumesReserve)
{
    // A real small file system for the downloads: 64 MiB, so the reserve is a tenth, 6.4 MiB.
    const auto small = sandbox.root().getChildFile ("downloads");
    ASSERT_TRUE (small.createDirectory());

    // Mounting needs rights that an ordinary account lacks, so the test is skipped there and does
    // not fail.
    if (::mount ("tmpfs", small.getFullPathName().toRawUTF8(), "tmpfs", 0, "size=64m") != 0)
        GTEST_SKIP() << "no permission to mount a tmpfs here";

    struct Unmount
    {
        juce::File f;
        // Runs however the test body ends, also after a failed ASSERT. The Controller belongs to
        // the fixture and is still alive at that moment, so MNT_DETACH is used: it detaches the
        // file system even if something in it is in use.
        ~Unmount() { ::umount2 (f.getFullPathName().toRawUTF8(), MNT_DETACH); }
    } unmount { small };
    restartWithDownloadFolder (small.getChildFile ("Downloads"));
    const auto reserve = small.getVolumeTotalSize() / 10;
    const auto noRoom = utf8 ("Pas assez de place sur le disque pour télécharger ce produit. Rien n'a été installé.");

    struct Case
    {
        const char* name;
        // The text that goes into the descriptor as the size, taken as raw JSON so that a row can
        // hold a string or a number too large for 64 bits.
        const char* sizeJson;
        // 1 where the lack of room shows during the download, 0 where the stated size is enough to
        // refuse it before the archive is asked for.
        int archiveRequests;
    };
    const Case cases[] = {
        { "no size",                          "",                    1 },
        { "zero",                             "0",                   1 },
        { "negative",                         "-5",                  1 },
        { "a string",                         "\"2048\"",            1 },
        // Added to the margin, this size overflowed and passed the room check.
        { "two to the sixty-third",           "9223372036854775808", 0 },
        { "the largest signed 64-bit number", "9223372036854775807", 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        server.control ("DELETE", "/dev/requests");
        // JSON::toString wraps the raw text in quotes and escapes it, so "\"2048\"" reaches the
        // server as text that still has its own quotes.
        server.injectFault ("/v1/download/", 1, juce::JSON::parse ("{\"size_json\": " + juce::JSON::toString (c.sizeJson) + "}"));
        server.injectFault ("/files/", 1, juce::JSON::parse ("{\"endless\": true}"));

        // The free space is sampled as the download goes: it never falls below the reserve.
        juce::int64 leastFree = small.getBytesFreeOnVolume();
        controller->install (product ("sorel-verb"));
        // The condition is evaluated on each turn of the loop, which makes it the place to sample
        // the free space while the job runs.
        ASSERT_TRUE (runMessageLoopUntil ([&] {
            leastFree = juce::jmin (leastFree, small.getBytesFreeOnVolume());
            return controller->getBusyCount() == 0;
        }, 60000));

        EXPECT_EQ (controller->getJob ("sorel-verb").message, noRoom);
        EXPECT_GE (leastFree, reserve);
        EXPECT_EQ (server.countRequests ("GET", "/files/"), c.archiveRequests);
        EXPECT_TRUE (downloadLeftovers().isEmpty()) << downloadLeftovers().joinIntoString (", ");
        EXPECT_EQ (controller->getInstalledVersion ("sorel-verb"), "");
    }
}
#endif

// The jobs share one registry file, and each changes it by adding or removing its own record. If
// two did so at once without taking turns, one record would be lost.
TEST_F (InstallJobServerTest, ManyProductsInstallAndUninstallAtOnce)
{
    // More jobs than pool threads, all ending close together: every record must survive.
    const juce::StringArray first { "vardune-quen", "sorel-verb", "orlune", "plim-varo" };
    const juce::StringArray second { "brume-studio", "mirel-cax", "vardune" };

    // Four installs for three threads: one waits until another has ended.
    for (const auto& id : first)
        controller->install (product (id));

    ASSERT_TRUE (waitUntilIdle (60000));

    for (const auto& id : first)
        EXPECT_EQ (controller->getJob (id).message, "") << id;

    for (const auto& id : second)
        controller->install (product (id));

    // Queued right behind three installs, so records are being removed while others are added.
    controller->uninstall (product ("orlune"));
    controller->uninstall (product ("sorel-verb"));
    ASSERT_TRUE (waitUntilIdle (60000));

    for (const auto& id : { "brume-studio", "mirel-cax", "vardune", "orlune", "sorel-verb" })
        EXPECT_EQ (controller->getJob (id).message, "") << id;

    const auto registry = controller->getInstaller().readRegistry();
    juce::StringArray ids;

    for (const auto& property : registry.getDynamicObject()->getProperties())
        ids.add (property.name.toString());

    ids.sort (false);
    // Seven products were installed and two removed, which leaves five. The ids are sorted because
    // the order of the records depends on which job ended first.
    EXPECT_EQ (ids, juce::StringArray ("brume-studio", "mirel-cax", "plim-varo", "vardune", "vardune-quen"));
    EXPECT_TRUE (folders.appFolder.getChildFile ("Brume Studio/VERSION.txt").existsAsFile());
    EXPECT_FALSE (folders.reaktorFolder.getChildFile ("Orlune.ens").exists());
    EXPECT_TRUE (folders.reaktorFolder.getChildFile ("Mirel CAX.ens").existsAsFile());
    EXPECT_TRUE (downloadLeftovers().isEmpty()) << downloadLeftovers().joinIntoString (", ");
}

TEST_F (InstallJobServerTest, TheNextJobAskedTheMomentOneEndsIsNeverRefusedAsBusy)
{
    // A job shown as ended has let go of its product: a click on its new button, or the next
    // step of a script, may come at once.
    const auto vardune = product ("vardune");
    // Waits for the job to show as ended, but not for the pool to be idle: that gap is what the
    // test is about. The message is copied before next(), since starting another job clears it.
    const auto endThen = [&] (const std::function<void()>& next) {
        EXPECT_TRUE (runMessageLoopUntil ([&] { return ! controller->getJob (vardune.id).running; }, 20000));
        const auto message = controller->getJob (vardune.id).message;
        next();
        return message;
    };

    // Whether the gap is hit depends on timing, so the sequence is repeated.
    for (int round = 0; round < 12; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        controller->install (vardune);
        // The message returned belongs to the job that just ended, not to the one started: this
        // line checks the install, and the next one checks the verify.
        ASSERT_EQ (endThen ([&] { controller->verify (vardune); }), "");
        ASSERT_EQ (endThen ([&] { controller->uninstall (vardune); }), "Tous les fichiers sont intacts.");
        ASSERT_TRUE (waitUntilIdle());
        ASSERT_EQ (controller->getJob (vardune.id).message, "");
        ASSERT_EQ (controller->getInstallState (vardune), InstallState::notInstalled);
    }
}

TEST_F (InstallJobServerTest, TheInstallFoldersThatExistFollowAnEnsembleInstall)
{
    // Joined into one string so that the folders and their order are compared in one go.
    const auto existing = [this] { return controller->getExistingInstallFolders().joinIntoString ("|"); };

    EXPECT_EQ (installAndWait (product ("vardune")), "");
    // The list may be brought up to date a little after the job has ended, so it is waited for and
    // not read once.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return existing() == folders.vst3Folder.getFullPathName(); }, 10000))
        << existing();

    EXPECT_EQ (installAndWait (product ("orlune")), "");
    ASSERT_TRUE (folders.reaktorFolder.getChildFile ("Orlune.ens").existsAsFile());
    // The order is fixed, with the plug-in folder before the ensemble folder.
    const auto both = folders.vst3Folder.getFullPathName() + "|" + folders.reaktorFolder.getFullPathName();
    EXPECT_TRUE (runMessageLoopUntil ([&] { return existing() == both; }, 10000)) << existing();
}

} // namespace pellory
