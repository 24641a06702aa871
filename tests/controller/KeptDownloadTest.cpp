/*
 * Runs a Controller against a local development server and checks downloads by three traces: the
 * files in the download folder, the Range values the server logged, and the job's message or
 * figures. The usual path is to inject a fault on "/files/", install, then compare part sizes with
 * the byte offsets asked for next. Fixture helpers share the inherited server, folders and
 * Controller. The server's request log and its faults outlive a restart of the Controller, so
 * tests clear the log right before the install they measure.
 */
#include "support/ChildProcessRun.h"
#include "controller/Controller.h"
#include "installer/FileLock.h"
#include "model/PlatformTag.h"
#include "support/DevApiServer.h"
#include "support/HubSettings.h"
#include "support/MessageLoop.h"
#include "support/SignedInServerTest.h"
#include "support/TimeScale.h"
#include "text/DownloadText.h"
#include <thread>
#include "support/Utf8.h"

namespace pellory
{
// Downloads that outlive the hub: a part cut by the network, a quit or a killed process stays
// for the next install of its version, which continues it with a Range request; a cut
// connection is tried again by itself; the parts of versions no longer offered go.
class KeptDownloadTest : public SignedInServerTest
{
protected:
    // Read when the settings are adjusted for a Controller, so a test that changes it has to call
    // restart() before the new value counts.
    double pauseScale = 0.01;

    void adjustSettings (ControllerSettings& settings) override { settings.downloadRetryPauseScale = pauseScale; }

    /** The download descriptor the server hands out for the product now. */
    juce::var descriptor (const juce::String& id)
    {
        // Signs in by itself on each call and needs no Controller, so it also works after
        // controller.reset().
        return server.request ("GET", "/v1/download/" + id + "/" + platformTag(), {}, server.signIn());
    }

    juce::int64 archiveSize (const juce::String& id) { return static_cast<juce::int64> (descriptor (id)["size"]); }

    // Each of the next count archive requests is cut after afterBytes of its own body. As a retry
    // continues the part, the bytes on disk add up: three cuts of 125 leave 375. The var takes
    // shared ownership of the object, so nothing deletes it here.
    void injectCuts (int count, juce::int64 afterBytes)
    {
        auto* f = new juce::DynamicObject();
        f->setProperty ("cut_after", afterBytes);
        server.injectFault ("/files/", count, juce::var (f));
    }

    // Returns the job's final message, which is empty after a successful install.
    juce::String installAndWait (const Product& p)
    {
        controller->install (p);
        EXPECT_TRUE (waitUntilIdle());
        return controller->getJob (p.id).message;
    }

    /** A new Controller on the same folders, signed in again: the hub started anew. */
    void restart()
    {
        // The old Controller goes first, so two never work on the same folders. A fatal failure
        // inside SetUp() returns only from SetUp(), which is why callers check HasFatalFailure()
        // right after this.
        controller.reset();
        SetUp();
    }

    /** The kept download the Controller reports once its look at the folder has seen it. */
    std::optional<KeptDownload> keptDownload (const juce::String& id)
    {
        // The result of the wait is dropped on purpose: after a timeout the optional comes back
        // empty and the caller's assertion reports it.
        runMessageLoopUntil ([&] { return controller->getKeptDownload (id).has_value(); }, 5000);
        return controller->getKeptDownload (id);
    }

    juce::File part (const juce::String& name) const { return folders.downloadFolder.getChildFile (name); }
};

TEST_F (KeptDownloadTest, ACutConnectionIsTriedAgainThreeTimesEachContinuingTheLast)
{
    const auto vardune = product ("vardune");
    const auto size = archiveSize ("vardune");
    // An eighth keeps even four cuts at or below half the archive, so the part is never complete
    // by accident. The division rounds down: a size of 1003 gives n = 125 and 500 bytes after four
    // cuts.
    const auto n = size / 8;
    ASSERT_GT (n, 0);

    // A job makes four tries in all, the first and three retries. Three cuts leave the last try
    // whole; four use up every try.
    struct Case
    {
        const char* name;
        int cuts;
        bool succeeds;
    };
    const Case cases[] = {
        { "three cuts: the third retry gets the rest", 3, true  },
        { "four cuts: the job fails, the part stays",  4, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        restart();
        ASSERT_FALSE (HasFatalFailure());
        // Removes what the case before installed. Otherwise the failing case would still find
        // 1.4.2 installed where it expects no version.
        controller->uninstall (vardune);
        ASSERT_TRUE (waitUntilIdle());
        server.control ("DELETE", "/dev/requests");
        injectCuts (c.cuts, n);

        const auto message = installAndWait (vardune);
        // The empty first entry stands for a request without a Range. With n = 125 the others are
        // bytes=125-, bytes=250- and bytes=375-. Both cases share the list, because the fourth
        // request is sent whether or not it is cut.
        const juce::StringArray fourTries { "", "bytes=" + juce::String (n) + "-", "bytes=" + juce::String (2 * n) + "-",
                                            "bytes=" + juce::String (3 * n) + "-" };
        EXPECT_EQ (archiveRanges(), fourTries) << "each try asks for what is not on disk yet";

        if (c.succeeds)
        {
            EXPECT_EQ (message, "");
            EXPECT_EQ (controller->getInstalledVersion ("vardune"), "1.4.2");
            EXPECT_TRUE (downloadLeftovers().isEmpty()) << downloadLeftovers().joinIntoString (", ");
            continue;
        }

        EXPECT_EQ (message, utf8 ("Le téléchargement a échoué. Vérifie ta connexion et réessaie."));
        EXPECT_EQ (controller->getInstalledVersion ("vardune"), "");
        EXPECT_EQ (part ("vardune-1.4.2.part").getSize(), 4 * n);

        // The card can tell before the next click how much is there.
        const auto kept = keptDownload ("vardune");
        ASSERT_TRUE (kept.has_value());
        EXPECT_EQ (kept->bytes, 4 * n);
        EXPECT_EQ (kept->size, size);
        // The percentage is rounded down by integer division: 500 of 1003 bytes is 50000 / 1003,
        // shown as 49 %.
        EXPECT_EQ (interruptedDownloadText (*kept),
                   utf8 ("Téléchargement interrompu · ") + juce::String (4 * n * 100 / size) + " %");

        // A new hub continues it with the next click.
        restart();
        // The four injected cuts are spent by now, so a single request from 4 * n on must finish
        // the archive.
        ASSERT_FALSE (HasFatalFailure());
        server.control ("DELETE", "/dev/requests");
        EXPECT_EQ (installAndWait (vardune), "");
        EXPECT_EQ (archiveRanges(), juce::StringArray ("bytes=" + juce::String (4 * n) + "-"));
        EXPECT_EQ (controller->getInstalledVersion ("vardune"), "1.4.2");
        EXPECT_FALSE (controller->getKeptDownload ("vardune").has_value());
        EXPECT_TRUE (downloadLeftovers().isEmpty()) << downloadLeftovers().joinIntoString (", ");
    }
}

#if ! JUCE_WINDOWS
// The test needs a child process that ends by SIGKILL, hence the platform guard around it.
TEST_F (KeptDownloadTest, AHubKilledMidDownloadIsContinuedByTheNextOne)
{
    // No quit, no cancel: the process dies with half the archive on disk.
    juce::StringArray entries;

    // The child gets its whole job as text arguments, so each entry becomes "path>to" and the
    // entries are joined with "|".
    for (const auto& e : product ("vardune").install)
        entries.add (e.path + ">" + e.to);

    // No Controller may be alive while the child works in these folders; the SetUp() further down
    // is then the first start to meet the part.
    controller.reset();
    const auto vardune = descriptor ("vardune");
    const auto size = static_cast<juce::int64> (vardune["size"]);

    // The body stalls for 60 s, which keeps the archive incomplete until the child is killed.
    auto* stall = new juce::DynamicObject();
    stall->setProperty ("stall_body_ms", 60000);
    server.injectFault ("/files/", 1, juce::var (stall));

    const auto outcome = runInstallChild ({ "download", "root=" + disk.getFullPathName(), "url=" + vardune["url"].toString(),
                                            "size=" + juce::String (size), "sha256=" + vardune["sha256"].toString(),
                                            "id=vardune", "version=1.4.2", "entries=" + entries.joinIntoString ("|"),
                                            "kill_after=1" });
    ASSERT_EQ (outcome.signal, SIGKILL) << outcome.output;
    // Measured rather than computed, since the moment of the kill decides it. The same number must
    // come back as kept->bytes and as the start of the Range.
    const auto onDisk = part ("vardune-1.4.2.part").getSize();
    ASSERT_GT (onDisk, 0);
    ASSERT_LT (onDisk, size);

    SetUp();
    ASSERT_FALSE (HasFatalFailure());
    const auto kept = keptDownload ("vardune");

    ASSERT_TRUE (kept.has_value()) << "the start kept the part and the catalogue still offers its version";
    EXPECT_EQ (kept->bytes, onDisk);
    EXPECT_EQ (kept->size, size);

    server.control ("DELETE", "/dev/requests");
    EXPECT_EQ (installAndWait (product ("vardune")), "") << "the continued file verified";

    EXPECT_EQ (archiveRanges(), juce::StringArray ("bytes=" + juce::String (onDisk) + "-"));
    EXPECT_EQ (controller->getInstalledVersion ("vardune"), "1.4.2");
    EXPECT_TRUE (downloadLeftovers().isEmpty()) << downloadLeftovers().joinIntoString (", ");
}
#endif

// Two clean-ups are checked in turn on one set of files: recover() knows only the folder and the
// age of the files, while the later SetUp() also brings the catalogue.
TEST_F (KeptDownloadTest, PartsGoByAgeAtStartAndByTheCatalogueOnceItComes)
{
    controller.reset();
    ASSERT_TRUE (folders.downloadFolder.createDirectory());

    // keptAtStart is checked after recover(), keptOnceOffered after SetUp(). Nothing writes the
    // files again in between, so a row that is false first must be false second.
    struct Case
    {
        const char* name;
        const char* file;
        int daysOld;
        bool empty;
        bool keptAtStart;
        bool keptOnceOffered;
    };
    // All rows lie in the folder together and affect each other. A note follows its part, not its
    // own age: the sorel-verb notes are new but go with their eight-day-old part, and the vardune
    // notes stay because the first row stays. "vardune-quen-1.0.0.part" also starts with
    // "vardune-", so a match on the prefix alone would confuse two products.
    const Case cases[] = {
        { "offered version, six days",              "vardune-1.4.2.part",             6, false, true,  true  },
        { "its size note",                          "vardune-1.4.2.part.size",        6, false, true,  true  },
        { "its range note",                         "vardune-1.4.2.part.ranges",      6, false, true,  true  },
        { "offered version, eight days",            "sorel-verb-1.1.0.part",          8, false, false, false },
        { "the size note of a part that goes",      "sorel-verb-1.1.0.part.size",     0, false, false, false },
        { "empty part",                             "mirel-cax-3.2.0.part",           0, true,  false, false },
        { "a size note without its part",           "brume-studio-0.9.4.part.size",   0, false, false, false },
        { "a range note without its part",          "brume-studio-0.9.4.part.ranges", 0, false, false, false },
        { "the range note of a part that goes",     "sorel-verb-1.1.0.part.ranges",   0, false, false, false },
        { "a version no longer offered",            "orlune-1.0.2.part",              1, false, true,  false },
        { "a product no longer in the catalogue",   "ghost-1.0.part",                 0, false, true,  false },
        { "a product not offered on this system",   "cadrelle-1.0.0.part",            0, false, true,  false },
        { "an older version of a hyphenated id",    "vardune-quen-1.0.0.part",        0, false, true,  false },
        { "the offered version of a hyphenated id", "vardune-quen-2.0.1.part",        0, false, true,  true  },
        { "an old version a running job holds",     "plim-varo-1.0.0.part",           0, false, true,  true  },
    };

    for (const auto& c : cases)
    {
        const auto f = part (c.file);
        ASSERT_TRUE (f.replaceWithText (c.empty ? "" : "1000"));
        // Set after the write, which would otherwise stamp the file with the current time.
        ASSERT_TRUE (f.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::days (c.daysOld)));
    }

    // Another hub's job on plim-varo: its lock is held on another thread, as a process would.
    std::atomic<bool> release { false }, held { false };
    // The lock lives in this thread's scope, so it stays held until release is set and the lambda
    // returns.
    std::thread otherHub ([&] {
        FileLock lock (folders.registryFile.getSiblingFile ("locks").getChildFile ("product-plim-varo.lock"));
        held = lock.tryLock (0);

        while (! release.load())
            juce::Thread::sleep (5);
    });

    // Nothing may be cleaned before the lock is held, or the plim-varo row would depend on thread
    // timing.
    while (! held.load())
        juce::Thread::sleep (5);

    // The start, before any catalogue is known.
    {
        // The inner scope ends this Installer before SetUp() builds a Controller on the same
        // folders.
        Installer installer (folders);
        EXPECT_TRUE (installer.recover().empty());
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (part (c.file).existsAsFile(), c.keptAtStart);
    }

    // The server's catalogue names what may be installed.
    SetUp();
    ASSERT_FALSE (HasFatalFailure());

    // There is no wait before this check, so the clean-up by catalogue has to be finished when
    // SetUp() returns.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (part (c.file).existsAsFile(), c.keptOnceOffered);
    }

    // Released only after the last check, because the lock is what keeps the old plim-varo part.
    // The join must come before the locals the thread refers to go away.
    release = true;
    otherHub.join();
}

TEST_F (KeptDownloadTest, TheJobTellsItsBytesAndItsSpeedAsOfNow)
{
    // Half the archive at once, then nothing: the speed must fall to 0 although no byte comes
    // to say so, and the bytes stay those on disk.
    const auto size = archiveSize ("vardune");
    auto* stall = new juce::DynamicObject();
    stall->setProperty ("stall_body_ms", 60000);
    server.injectFault ("/files/", 1, juce::var (stall));
    controller->install (product ("vardune"));

    // Waiting for a positive speed first proves that the download has begun; a job that has
    // received nothing would meet the later wait for 0 at once.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return controller->getJob ("vardune").bytesPerSecond > 0; }, 10000));
    auto job = controller->getJob ("vardune");
    EXPECT_GT (job.bytesDone, 0);
    EXPECT_LE (job.bytesDone, part ("vardune-1.4.2.part").getSize()) << "at most 100 ms behind the disk";
    EXPECT_EQ (job.bytesTotal, size);
    // Only the beginning is compared, as the rest of the text changes with the speed.
    EXPECT_TRUE (downloadProgressText (downloadFiguresOf (job)).startsWith (readableSize (job.bytesDone) + utf8 (" sur ") + readableSize (size) + utf8 (" · ")));

    ASSERT_TRUE (runMessageLoopUntil ([&] { return controller->getJob ("vardune").bytesPerSecond == 0.0; }, 10000))
        << "three seconds without a byte";
    job = controller->getJob ("vardune");
    // The speed reaches 0 only after three seconds without a byte, so the download has lasted at
    // least that long.
    EXPECT_GE (job.downloadSeconds, 3.0);
    EXPECT_EQ (downloadProgressText (downloadFiguresOf (job)), readableSize (job.bytesDone) + utf8 (" sur ") + readableSize (size) + utf8 (" · 0 o/s"));

    // Ends the job now instead of waiting out the 60 s stall.
    controller->cancelJob ("vardune");
    ASSERT_TRUE (waitUntilIdle());
    EXPECT_EQ (controller->getJob ("vardune").bytesDone, 0) << "a job that ended shows no download";
}

TEST_F (KeptDownloadTest, AWaitBeforeTheNextTryEndsAtACancelOrAQuit)
{
    // Pauses of 100 s: only the flag can end them in time.
    pauseScale = 100.0;
    const auto size = archiveSize ("sorel-verb");
    const auto n = size / 4;
    ASSERT_GT (n, 0);

    // Cancel comes first because it leaves an empty folder. After a quit the part stays, and the
    // next install would continue it instead of starting at byte 0.
    for (const bool quit : { false, true })
    {
        SCOPED_TRACE (quit ? "quit" : "cancel");
        restart();
        ASSERT_FALSE (HasFatalFailure());
        server.control ("DELETE", "/dev/requests");
        injectCuts (1, n);

        controller->install (product ("sorel-verb"));
        const auto sorelPart = part ("sorel-verb-1.1.0.part");
        // Both conditions are needed: the request is counted while its body may still be on the
        // way, and only a part of exactly n bytes shows that the cut was reached.
        ASSERT_TRUE (runMessageLoopUntil ([&] { return server.countRequests ("GET", "/files/") == 1 && sorelPart.getSize() == n; }, 10000))
            << "the first try was cut";
        runMessageLoopFor (200); // into the pause

        const auto start = juce::Time::getMillisecondCounterHiRes();

        if (quit)
        {
            // Destroying the Controller is the quit, and it has to return without sitting out the
            // pause.
            controller.reset();
            EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, (double) stretched (1500));
            // Each leftover is listed as name and length in bytes. The size note holds the archive
            // size as decimal digits, so for a size of 5000 its length is 4.
            EXPECT_EQ (downloadLeftovers(), juce::StringArray ("sorel-verb-1.1.0.part (" + juce::String (n) + ")",
                                                               "sorel-verb-1.1.0.part.size (" + juce::String (juce::String (size).length()) + ")"))
                << "kept for the next start";
            continue;
        }

        controller->cancelJob ("sorel-verb");
        EXPECT_TRUE (runMessageLoopUntil ([&] { return ! controller->getJob ("sorel-verb").running; }, 1500));
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, (double) stretched (1500));
        EXPECT_EQ (controller->getJob ("sorel-verb").message, utf8 ("Annulé."));
        ASSERT_TRUE (waitUntilIdle());
        EXPECT_TRUE (downloadLeftovers().isEmpty()) << downloadLeftovers().joinIntoString (", ");
        // Counted once the Controller is idle, when a late retry would already show up as a second
        // request.
        EXPECT_EQ (server.countRequests ("GET", "/files/"), 1) << "no try after the cancel";
    }
}

} // namespace pellory
