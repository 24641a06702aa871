/*
 * Installs a 40 MiB archive, served in ranges by a local development server, while its bytes are
 * still coming in. SetUp has the server build the archive and splits it with the same planner as
 * the tests' faults, so a fault can be aimed at one range by its first byte. The installer reports
 * named steps through a callback; their order tells whether unpacking ran during or after the
 * download, and one of them can raise the cancel flag. The first test runs range faults and
 * refusals in turn, the second kills a child process half way and lets a new installer recover and
 * continue.
 */
#include "support/InstallerFixture.h"
#include "installer/PartDownload.h"
#include "server/JsonBody.h"
#include "support/DevApiServer.h"
#include <mutex>

#if ! JUCE_WINDOWS
#include "support/ChildProcessRun.h"
#include <csignal>
#endif

namespace pellory
{
// An archive fetched as ranges is unpacked while it arrives: its directory comes with the last
// range, and each entry is written beside its target once its bytes are on disk. Whatever a
// range does, what gets installed is the verified archive's content, or nothing at all.
class ArrivingInstallTest : public InstallerFixture
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (server.isRunning());
        const auto answer = server.control ("POST", "/dev/archive", makeJsonObject ({
                                                                        { "name",       "arriving.zip" },
                                                                        { "random_mib", 40             },
                                                                        { "files",      3              }
        }));
        url = answer["url"].toString();
        sha256 = answer["sha256"].toString();
        size = static_cast<juce::int64> (answer["size"]);
        // The archive has to be large enough to be fetched as ranges, or the tests below would go
        // through a plain download.
        ASSERT_GT (size, rangedDownloadAbove);
        plan = planRanges (size);
        // More ranges than connections means that some must wait for a connection to come free, so
        // they cannot all be under way from the start.
        ASSERT_GT (plan.size(), (size_t) rangedConnections);

        installer->setRetryPauses ({ 50 });
        // Records the steps in the order they are reported. "journal" marks the start of a
        // staging, so raising the flag there cancels once unpacking has begun.
        installer->onStep = [this] (const juce::String& name) {
            const std::lock_guard<std::mutex> hold (stepLock);
            stepNames.add (name);

            if (name == "journal" && cancelAtJournal)
                cancel = true;
        };
    }

    Outcome install (const juce::String& digest)
    {
        {
            // This lock ends with the inner block. Held across the install, it would block the
            // step callback, which takes the same mutex.
            const std::lock_guard<std::mutex> hold (stepLock);
            stepNames.clear();
        }

        return installer->downloadAndInstall ("arriving", "1.0.0", juce::URL (url), size, digest, toArray ({
                                                                                                      { "Bundle", "app" }
        }),
                                              {}, &cancel);
    }

    juce::StringArray takeSteps()
    {
        const std::lock_guard<std::mutex> hold (stepLock);
        // The copy is made before the lock is released, so the caller can read it freely.
        return stepNames;
    }

    /** Journals and staged items an install leaves beside its targets when it did not end. */
    juce::StringArray unfinished() const
    {
        // Looks in two places: the registry's folder for "install-*" journals, and the application
        // folder for names containing ".qvz", the mark of staged and backup items. An empty list
        // means that the install ended cleanly or was undone.
        juce::StringArray left;

        for (const auto& f : folders.registryFile.getParentDirectory().findChildFiles (juce::File::findFiles, false, "install-*"))
            left.add (f.getFileName());

        for (const auto& f : folders.appFolder.findChildFiles (juce::File::findFilesAndDirectories, false, "*.qvz*"))
            left.add (f.getFileName());

        return left;
    }

    DevApiServer server;
    juce::String url, sha256;
    juce::int64 size = 0;
    std::vector<ByteSpan> plan;
    std::atomic<bool> cancel { false };
    // Set by a test before it installs; the step callback reads it to decide whether to raise
    // cancel.
    std::atomic<bool> cancelAtJournal { false };
    std::mutex stepLock;
    juce::StringArray stepNames;
};

TEST_F (ArrivingInstallTest, WhateverARangeDoesTheVerifiedArchiveIsInstalledOrNothing)
{
    const auto corrupt = juce::String::fromUTF8 ("Le fichier est corrompu (somme de contrôle différente). Rien n'a été installé.");

    struct Case
    {
        const char* name;
        // An index into plan, turned into the range's first byte when the fault is injected.
        int range; // the range the fault is aimed at; -1: none
        juce::var fault;
        bool wrongDigest; // the descriptor names another digest
        bool cancelled; // cancelled once unpacking has begun
        bool whileArriving; // the entries were unpacked before the last byte (else from the whole file)
        juce::String told; // empty: installed
    };
    const auto cut = makeJsonObject ({
        { "cut_after", 1 << 20 }
    });
    const auto short_ = makeJsonObject ({
        { "wrong_length", true }
    });
    // The cut ranges are expected to be fetched again without delaying the unpacking. The short
    // one still ends in a good install, but with the entries taken from the whole file once it is
    // complete.
    const Case cases[] = {
        { "no fault",                        -1,                    {},     false, false, true,  {}                                 },
        { "the second range cut",            1,                     cut,    false, false, true,  {}                                 },
        { "the last range cut",              (int) plan.size() - 1, cut,    false, false, true,  {}                                 },
        { "the fourth range one byte short", 3,                     short_, false, false, false, {}                                 },
        { "a digest that does not match",    -1,                    {},     true,  false, true,  corrupt                            },
        { "cancelled while unpacking",       -1,                    {},     false, true,  true,  juce::String::fromUTF8 ("Annulé.") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Clears what the case before may have left, so a fault that was not used up cannot strike
        // this download.
        server.control ("DELETE", "/dev/fault");

        if (c.range >= 0)
        {
            // A juce::var that holds an object shares it when copied, and two cases use the same
            // cut. Going through text gives this round an object of its own to add range_start to.
            auto fault = juce::JSON::parse (juce::JSON::toString (c.fault));
            fault.getDynamicObject()->setProperty ("range_start", plan[(size_t) c.range].start);
            server.injectFault ("/files/", 1, fault);
        }

        cancel = false;
        cancelAtJournal = c.cancelled;
        const auto outcome = install (c.wrongDigest ? juce::String::repeatedString ("0", 64) : sha256);
        const auto reached = takeSteps();
        // Checked for success and failure alike: no journal or staged item may outlast the call.
        EXPECT_TRUE (unfinished().isEmpty()) << unfinished().joinIntoString (", ");

        if (c.told.isNotEmpty())
        {
            EXPECT_EQ (outcome, Outcome::failed (c.told));
            EXPECT_TRUE (listTree (folders.appFolder).isEmpty()) << listTree (folders.appFolder).joinIntoString (", ");
            // Without this the case could pass by failing early, before there was anything staged
            // to undo.
            EXPECT_TRUE (reached.contains ("journal")) << "it had begun to unpack: " << reached.joinIntoString (", ");
            // The next case uses the same id and version, hence the same part file. Bytes left
            // from this one would be continued instead of fetched, and the fault might meet no
            // request.
            deletePart (installer->downloadFolder.getChildFile ("arriving-1.0.0.part"));
            continue;
        }

        ASSERT_EQ (outcome, Outcome::done());
        // Unpacked from the whole file, the last staging begins after the download.
        int lastStaging = -1;

        for (int i = 0; i < reached.size(); ++i)
            if (reached[i] == "journal")
                lastStaging = i;

        // With steps journal, downloaded, the indexes give 0 < 1, so the entries were unpacked
        // while arriving. A journal after "downloaded" reverses this.
        EXPECT_EQ (lastStaging < reached.indexOf ("downloaded"), c.whileArriving) << reached.joinIntoString (", ");

        const auto bundle = folders.appFolder.getChildFile ("Bundle");
        // 40 << 20 is 41,943,040 bytes, the 40 MiB asked of the server.
        EXPECT_EQ (bundle.getChildFile ("Random.bin").getSize(), (juce::int64) 40 << 20);
        EXPECT_EQ (bundle.getChildFile ("Data/000002.txt").loadFileAsString(), "2\n");

        // Every file is listed with the digest of what lies on the disk.
        const auto manifest = InstallManifest::read (installer->manifestFileOf ("arriving"));
        ASSERT_TRUE (manifest.has_value());
        ASSERT_EQ (manifest->items.size(), 1u);
        // Random.bin and the three small files under Data.
        ASSERT_EQ (manifest->items[0].files.size(), 4u);

        for (const auto& file : manifest->items[0].files)
            EXPECT_EQ (file.sha256, sha256Of (bundle.getChildFile (file.relative))) << file.relative;

        EXPECT_TRUE (downloadLeftovers().isEmpty()) << downloadLeftovers().joinIntoString (", ");
        // The next case expects an application folder with nothing in it, so this one has to be
        // removed.
        ASSERT_EQ (installer->uninstall ("arriving"), Outcome::done());
    }
}

#if ! JUCE_WINDOWS
TEST_F (ArrivingInstallTest, AHubKilledWhileUnpackingLeavesNothingStagedAndItsPartIsContinued)
{
    // The second range stops half way; every other arrives whole, so unpacking has begun.
    const auto stalled = plan[1];
    // Rounded up for an odd length: for 9 bytes, 9 - 4 leaves 5 missing. The child is then killed
    // at size - missing, the point where the stalled range can give no more.
    const auto missing = (stalled.end - stalled.start) - (stalled.end - stalled.start) / 2;
    server.injectFault ("/files/", 1, makeJsonObject ({
                                          { "stall_body_ms", 60000         },
                                          { "range_start",   stalled.start }
    }));

    const auto outcome = runInstallChild ({ "download", "root=" + disk.getFullPathName(), "url=" + url, "size=" + juce::String (size),
                                            "sha256=" + sha256, "id=arriving", "version=1.0.0", "entries=Bundle>app",
                                            "kill_after=" + juce::String (size - missing), "settle_ms=2500" });
    // Confirms that the kill ended the child. Had it finished or failed by itself, the checks on
    // leftovers would prove nothing.
    ASSERT_EQ (outcome.signal, SIGKILL) << outcome.output;
    server.control ("DELETE", "/dev/fault");
    // The staged items must be there now, or the empty list after recovery would not show that
    // recover() removed them.
    EXPECT_FALSE (unfinished().isEmpty()) << "killed while unpacking";

    {
        // A new installer on the same folders stands for the hub's next start; it has only what is
        // on disk to go by.
        Installer next (folders);
        next.recover();
    }

    EXPECT_TRUE (unfinished().isEmpty()) << unfinished().joinIntoString (", ");
    EXPECT_TRUE (listTree (folders.appFolder).isEmpty()) << listTree (folders.appFolder).joinIntoString (", ");
    const auto part = folders.downloadFolder.getChildFile ("arriving-1.0.0.part");
    ASSERT_TRUE (part.existsAsFile()) << "the part stays for the next install";
    // Recovery drops the staged items but keeps each byte the part already holds.
    EXPECT_EQ (bytesHeldIn (part), size - missing);

    // The same id, version and digest lead back to the kept part, which this install completes and
    // then removes.
    EXPECT_EQ (install (sha256), Outcome::done());
    EXPECT_EQ (folders.appFolder.getChildFile ("Bundle/Random.bin").getSize(), (juce::int64) 40 << 20);
    EXPECT_TRUE (downloadLeftovers().isEmpty()) << downloadLeftovers().joinIntoString (", ");
}
#endif

} // namespace pellory
