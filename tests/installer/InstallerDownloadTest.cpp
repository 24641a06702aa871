/*
 * Drives the installer's download path from end to end against a local API server, then checks
 * what is left on disk. SetUp signs in and fetches a product descriptor; download() hands its url,
 * size and digest to the installer, so useProduct has to run before a test downloads a product
 * other than the default one. Progress lands in the fixture's steps unless a test passes its own
 * callback. The tests cover the progress scale, the size check, leftover and linked part files,
 * and ids or versions that would make bad file names.
 */
#include "support/InstallerFixture.h"
#include "model/PlatformTag.h"
#include "support/DevApiServer.h"
#include <mutex>

namespace pellory
{
// Installer::downloadAndInstall against archives served by the local API server.
class InstallerDownloadTest : public InstallerFixture
{
protected:
    DevApiServer server;
    juce::String token;
    // Answer to the last useProduct call. size(), digest() and url() read it afresh on every call,
    // so they change product together.
    juce::var descriptor;

    // The ASSERT macros leave the enclosing function with a plain return, so SetUp and useProduct
    // both have to return void.
    void SetUp() override
    {
        ASSERT_TRUE (server.isRunning());
        token = server.signIn();
        ASSERT_TRUE (token.isNotEmpty());
        useProduct ("orlune");
    }

    void useProduct (const juce::String& id)
    {
        int status = 0;
        descriptor = server.request ("GET", "/v1/download/" + id + "/" + platformTag(), {}, token, &status);
        ASSERT_EQ (status, 200);
    }

    // Depending on its size, a parsed JSON number sits in the var as an int, an int64 or a double.
    // Reading it as a double accepts each of these and is exact up to 2^53 bytes.
    juce::int64 size() const { return (juce::int64) static_cast<double> (descriptor["size"]); }
    juce::String digest() const { return descriptor["sha256"].toString(); }
    juce::URL url() const { return juce::URL (descriptor["url"].toString()); }

    // The archive comes from the descriptor's url whatever id and version say, so a test can pair
    // a made-up id with Orlune's file. An empty progress stands for the recorder, and a test that
    // passes its own callback finds steps empty afterwards.
    Outcome download (const juce::String& id, const juce::String& version, juce::int64 expectedSize,
                      const ProgressCallback& progress = {
    },
                      const Entries& entries = { { "Orlune.ens", "reaktor" } })
    {
        steps.clear();
        return installer->downloadAndInstall (id, version, url(), expectedSize, digest(), toArray (entries),
                                              progress ? progress : recorder(), nullptr);
    }
};

TEST_F (InstallerDownloadTest, ProgressRisesToEightyPercentThenFollowsTheSteps)
{
    // Two megabytes trickled out: the download task hands over bytes in 32 KiB blocks.
    useProduct ("vardune");
    // The delay keeps the transfer going long enough to be polled midway. Without it the last
    // download step could still report 0, and the check for a fraction above 0 further down would
    // fail.
    server.injectFault ("/files/", 1, juce::JSON::parse ("{\"delay_ms\": 1000}"));
    ASSERT_EQ (download ("vardune", "1.4.2", size(), {
    },
                         { { "Plugins/Vardune.vst3", "vst3" } }),
               Outcome::done());

    // Four steps follow the download, so six leave at least two download steps to compare. The
    // assert also keeps the unsigned subtraction below from wrapping round.
    ASSERT_GE (steps.size(), 6u);
    const auto downloadSteps = steps.size() - 4;
    EXPECT_EQ (steps[0].fraction, 0.0);

    for (size_t i = 0; i < downloadSteps; ++i)
    {
        EXPECT_EQ (steps[i].text, juce::String::fromUTF8 ("Téléchargement"));
        EXPECT_LE (steps[i].fraction, 0.8);

        if (i > 0)
        {
            EXPECT_GE (steps[i].fraction, steps[i - 1].fraction);
        }
    }

    EXPECT_GT (steps[downloadSteps - 1].fraction, 0.0) << "bytes arrived while polled";
    // The first step after the download lies just above its 0.8 ceiling, so the bar moves on
    // without going back.
    EXPECT_DOUBLE_EQ (steps[downloadSteps].fraction, 0.82);
    EXPECT_DOUBLE_EQ (steps.back().fraction, 1.0);
    EXPECT_TRUE (folders.vst3Folder.getChildFile ("Vardune.vst3").isDirectory());
    EXPECT_TRUE (downloadLeftovers().isEmpty());
}

TEST_F (InstallerDownloadTest, ExpectedSizeIsCheckedOnlyWhenKnown)
{
    // The right digest is passed in each case, so only the announced size differs. Zero and
    // negative sizes both mean that the size is unknown, and the install goes through on the
    // digest alone.
    struct Case
    {
        const char* name;
        juce::int64 expected;
        const char* result;
    };
    const Case cases[] = {
        { "no size",       0,          ""                                                                               },
        { "negative size", -5,         ""                                                                               },
        { "one byte more", size() + 1, "Le fichier téléchargé est incomplet."                                           },
        // More bytes than announced stop the download at once: a damaged download.
        { "one byte less", size() - 1, "Le fichier est corrompu (somme de contrôle différente). Rien n'a été installé." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (download ("orlune", "1.0.3", c.expected).getText(), juce::String::fromUTF8 (c.result)) << "empty: done";
        EXPECT_TRUE (downloadLeftovers().isEmpty()) << downloadLeftovers().joinIntoString (", ");
    }
}

TEST_F (InstallerDownloadTest, StalePartFileIsReplaced)
{
    // The name is the id, a dash, the version and .part, the same one the download below uses.
    // create() also makes the missing download folder.
    const auto stale = folders.downloadFolder.getChildFile ("orlune-1.0.3.part");
    ASSERT_TRUE (stale.create() && stale.replaceWithText ("left over from a crash"));

    // Had the 22 stale bytes stayed in front of the archive, its digest would not match and the
    // outcome would be a failure.
    EXPECT_EQ (download ("orlune", "1.0.3", size()), Outcome::done());
    EXPECT_FALSE (stale.exists());
    EXPECT_TRUE (folders.reaktorFolder.getChildFile ("Orlune.ens").existsAsFile());
}

TEST_F (InstallerDownloadTest, APartThatIsALinkIsRemovedNeverWrittenThrough)
{
    const auto part = folders.downloadFolder.getChildFile ("orlune-1.0.3.part");
    const auto outside = sandbox.root().getChildFile ("outside/precious.txt");

    struct Case
    {
        const char* name;
        juce::String content; // of the file the link points to
    };
    const Case cases[] = {
        // Shorter than the archive: taken for a part to continue, it was appended to.
        { "shorter than the archive", "precious" },
        { "longer than the archive", juce::String::repeatedString ("precious ", 10000) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (outside.getParentDirectory().createDirectory());
        // Written again for each case, so the content compared below is this case's own.
        ASSERT_TRUE (outside.replaceWithText (c.content));
        ASSERT_TRUE (folders.downloadFolder.createDirectory());

        // Makes part the link and outside its target. Where links can't be made, for want of
        // rights for instance, the skip ends the whole test and not just this case.
        if (! outside.createSymbolicLink (part, true))
            GTEST_SKIP() << "no symbolic links here";

        EXPECT_EQ (download ("orlune", "1.0.3", size()), Outcome::done());
        EXPECT_EQ (outside.loadFileAsString(), c.content);
        // exists() follows a link and is false for one whose target is gone, so the link itself is
        // asked about too.
        EXPECT_FALSE (part.exists() || part.isSymbolicLink());
        EXPECT_TRUE (folders.reaktorFolder.getChildFile ("Orlune.ens").existsAsFile());
    }
}

TEST_F (InstallerDownloadTest, ServerNamesNeverLeaveTheDownloadFolder)
{
    // Joined to the download folder as it is, "../../escaped" would end two levels above it. The
    // version needs one ".." more, since "orlune-1" counts as a level: "orlune-1/../../../escaped"
    // ends in the same place.
    struct Case
    {
        const char* name;
        juce::String id;
        juce::String version;
    };
    const Case cases[] = {
        { "id climbing out",                       "../../escaped",   "1.0"                    },
        { "version climbing out",                  "orlune",          "1/../../../escaped"     },
        { "absolute id",                           "/tmp/escaped",    "1"                      },
        { "only dots",                             "..",              ".."                     },
        { "id climbing out with backslashes",      "..\\..\\escaped", "1.0"                    },
        { "version climbing out with backslashes", "orlune",          "1\\..\\..\\..\\escaped" },
        { "id naming a drive",                     "C:\\escaped",     "1"                      },
        { "id naming a stream",                    "orlune:escaped",  "1"                      },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::mutex lock;
        juce::StringArray seen;
        // Lists the download folder during the install, because the part file is gone by the time
        // download() returns. The mutex keeps the list whole whichever thread reports progress.
        auto watch = [&] (double, const juce::String&) {
            const std::lock_guard<std::mutex> l (lock);
            for (const auto& f : folders.downloadFolder.findChildFiles (juce::File::findFilesAndDirectories, false))
                seen.addIfNotAlreadyThere (f.getFileName());
        };

        EXPECT_EQ (download (c.id, c.version, size(), watch), Outcome::done());
        // Makes sure the folder was seen with something in it; otherwise the loop over the names
        // would pass without checking one.
        EXPECT_GE (seen.size(), 1);

        for (const auto& name : seen)
            EXPECT_FALSE (name.containsAnyOf ("/\\:") || name.contains ("..")) << name;

        // The product's lock file is named after the id too, inside its own folder.
        auto tree = listTree (disk);
        tree.removeString ("Hub/locks");
        tree.removeString ("Hub/locks/registry.lock");

        // Lock files of earlier cases are still there, so each one found is taken out of the list,
        // not just this case's.
        for (const auto& lockFile : folders.registryFile.getSiblingFile ("locks").findChildFiles (juce::File::findFiles, false))
            tree.removeString ("Hub/locks/" + lockFile.getFileName());

        // So is the list of its files.
        tree.removeString ("Hub/manifests");
        EXPECT_TRUE (tree.contains ("Hub/manifests/" + installer->manifestFileOf (c.id).getFileName()));
        tree.removeString ("Hub/manifests/" + installer->manifestFileOf (c.id).getFileName());
        // Deleted from disk as well, or the next case would find this list in its tree and fail
        // the comparison.
        installer->manifestFileOf (c.id).deleteFile();

        // What remains has to match exactly, so a stray file anywhere under disk fails the case,
        // as does a part left in Downloads.
        EXPECT_EQ (tree.joinIntoString ("|"), "Downloads|Ensembles|Ensembles/Orlune.ens|Hub|Hub/installed.json");
        EXPECT_FALSE (sandbox.root().getChildFile ("escaped").exists());
#if JUCE_WINDOWS
        EXPECT_FALSE (juce::File ("C:\\escaped").exists());
#endif
    }
}

TEST_F (InstallerDownloadTest, AnIdOrVersionTooLongForAFileNameHasItsOwnText)
{
    // Common file systems allow 255 characters or bytes in one name, and both cases go past that.
    // The text quotes whichever of the two is too long, in full.
    struct Case
    {
        const char* name;
        juce::String id, version, shown;
    };
    const auto longVersion = "1." + juce::String::repeatedString ("0", 300);
    const auto longId = juce::String::repeatedString ("o", 300);
    const Case cases[] = {
        { "version of 302 characters", "orlune", longVersion, longVersion },
        { "id of 300 characters",      longId,   "1.0",       longId      },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (download (c.id, c.version, size()), Outcome::failed (utf8 ("Nom trop long : « ") + c.shown + utf8 (" ».")));
        // The refusal comes before anything lasting is written: no part file, and no registry
        // either.
        EXPECT_TRUE (listTree (folders.downloadFolder).isEmpty()) << listTree (folders.downloadFolder).joinIntoString (", ");
        EXPECT_FALSE (folders.registryFile.exists());
    }
}

} // namespace pellory
