/*
 * Drives the installer through zip archives at the limits of the format and the file system: more
 * than 65,535 entries, a 5 GiB entry, folder entries, over-long names, damaged bytes, clashing
 * targets and cancellation. Large archives are requested from a local server, then either
 * installed through installServed() or fetched into `archive` and opened with CheckedZip; the
 * others are laid out by writeRawZip() and installed from disk. The tests compare the Outcome with
 * the expected text, then look at the target folders, the manifest or the look-ups of CheckedZip.
 * The tables run their cases on one fixture, so a refused case has to leave its target folder
 * empty for the next.
 */
#include "support/InstallerFixture.h"
#include "installer/CheckedZip.h"
#include "installer/InstallManifest.h"
#include "support/DevApiServer.h"
#include <algorithm>
#include <string>
#include <thread>

namespace pellory
{
// Archives the local API server writes byte by byte (POST /dev/archive): zip64 counts and
// sizes, folder entries, counts cut to 16 bits, gigabytes of zeros in a few kilobytes.
class ZipArchiveTest : public InstallerFixture
{
protected:
    // GoogleTest builds a new fixture object per test, so every test has a server of its own.
    DevApiServer server;

    // A fatal failure in SetUp() keeps the test body from running, so no test goes on to ask a
    // server that did not start.
    void SetUp() override { ASSERT_TRUE (server.isRunning()); }

    /** Asks the server for an archive and downloads and installs it. */
    Outcome installServed (const juce::String& id, const juce::String& json, const Entries& entries,
                           const std::atomic<bool>* cancel = nullptr)
    {
        // `json` has to be the text of a JSON object: getDynamicObject() gives null for anything
        // else, and the next line writes through it. The property set there shows up in `request`
        // itself, since a juce::var shares its object rather than copying it.
        int status = 0;
        auto request = juce::JSON::parse (json);
        request.getDynamicObject()->setProperty ("name", id + ".zip");
        const auto answer = server.control ("POST", "/dev/archive", request, &status);

        // Comes back as a failed Outcome because ASSERT_ macros only work in functions returning
        // void; the caller's comparison with the expected Outcome then prints the status.
        if (status != 200)
            return Outcome::failed ("the server made no archive: " + juce::String (status));

        steps.clear();
        // The expected size and digest are the server's own, so the installer checks the download
        // against what was really generated. The size passes through a double, which is exact for
        // whole numbers up to 2^53.
        return installer->downloadAndInstall (id, "1.0.0", juce::URL (answer["url"].toString()),
                                              (juce::int64) static_cast<double> (answer["size"]),
                                              answer["sha256"].toString(), toArray (entries), recorder(), cancel);
    }

    static int countFiles (const juce::File& folder)
    {
        // Counts direct children only and leaves folders out, so folder entries in an archive do
        // not change the result.
        return folder.getNumberOfChildFiles (juce::File::findFiles);
    }
};

// Tens of thousands of files or gigabytes written: minutes on a busy machine, so CTest runs
// them under the label "slow" with a longer time limit (tests/CMakeLists.txt).
using ZipArchiveSlowTest = ZipArchiveTest;

TEST_F (ZipArchiveSlowTest, MoreThan65535EntriesAllInstall)
{
    // 70,000 is past the 65,535 that the classic 16-bit entry count can hold; a reader that
    // trusted only the low 16 bits would stop after 70,000 - 65,536 = 4,464 files. The last file,
    // 069999.txt, shows that the tail was unpacked too.
    const auto data = folders.appFolder.getChildFile ("Bundle/Data");
    EXPECT_EQ (installServed ("bundle", R"({"files": 70000, "folders": true})", {
                                                                                    { "Bundle", "app" }
    }),
               Outcome::done());
    EXPECT_EQ (countFiles (data), 70000);
    EXPECT_EQ (data.getChildFile ("069999.txt").loadFileAsString(), "69999\n");
    EXPECT_TRUE (downloadLeftovers().isEmpty()) << downloadLeftovers().joinIntoString (", ");
}

TEST_F (ZipArchiveTest, EveryEntryIsReadWhateverTheEndRecordsSay)
{
    struct Case
    {
        const char* name;
        // JSON sent to the server; "end" picks how the closing records are written, and without it
        // the server's default is used.
        const char* request;
    };
    const Case cases[] = {
        { "zip64 end records",                  R"({"files": 70000})"                     },
        { "zip64 fields in every entry",        R"({"files": 70000, "end": "zip64"})"     },
        // The directory holds 70,000 records whatever the cut count says: all of them are read.
        { "count cut to 16 bits, no zip64 end", R"({"files": 70000, "end": "cut_count"})" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Fetches the archive by hand instead of through installServed(), because the reader is
        // tested here without placing 70,000 files on the disk for each case.
        auto request = juce::JSON::parse (c.request);
        request.getDynamicObject()->setProperty ("name", "count.zip");
        const auto answer = server.control ("POST", "/dev/archive", request);
        juce::MemoryBlock bytes;
        ASSERT_TRUE (juce::URL (answer["url"].toString()).readEntireBinaryStream (bytes));
        ASSERT_TRUE (archive.replaceWithData (bytes.getData(), bytes.getSize()));

        const CheckedZip zip (archive);
        ASSERT_TRUE (zip.isUsable());
        EXPECT_EQ (zip.entryNames().size(), 70000u);
        // The same number as the whole archive: everything in it lies below Bundle, and a folder
        // look-up returns all of it.
        EXPECT_EQ (zip.find ("Bundle").entries.size(), 70000u);
        // Look-ups give positions in the archive counted from 0, so the last of 70,000 entries is
        // 69999.
        EXPECT_EQ (zip.find ("Bundle/Data/069999.txt").entries, std::vector<size_t> { 69999 });
    }
}

TEST_F (ZipArchiveSlowTest, AnEntryOfFiveGibibytesInstalls)
{
    // The cast comes before the shift because 5 << 30 is 5,368,709,120, more than a 32-bit int
    // holds. It is also above 4 GiB, so the classic 32-bit size fields of a zip cannot express it.
    constexpr juce::int64 size = (juce::int64) 5 << 30;

    // Asks for the 5 GiB file plus 2 GiB of headroom; with less, the test is skipped rather than
    // failed for a full disk.
    if (disk.getParentDirectory().getBytesFreeOnVolume() < size + ((juce::int64) 2 << 30))
        GTEST_SKIP() << "less than 7 GiB free for the test's folder";

    // Zip64 sizes in a 5 MiB archive: 5 GiB of deflated zeros.
    EXPECT_EQ (installServed ("zeros", R"({"zero_mib": 5120})", {
                                                                    { "Zeros", "app" }
    }),
               Outcome::done());
    const auto file = folders.appFolder.getChildFile ("Zeros/00.bin");
    EXPECT_EQ (file.getSize(), size);
    EXPECT_EQ (installer->uninstall ("zeros"), Outcome::done());
}

TEST_F (ZipArchiveTest, FolderEntriesAreNeverPlacedAsFiles)
{
    // The first three cases end in "not in the archive": a described path with a trailing slash
    // matches nothing, and a folder entry without files below it does not count as the item. The
    // fourth is refused as unreadable, since an entry marked as a folder may not carry data.
    struct Case
    {
        const char* name;
        std::vector<RawZipEntry> archive;
        Entries entries;
        const char* outcome;
    };
    const Case cases[] = {
        { "path ending in / naming a folder entry",        { rawFolder ("Mirel CAX.ens/"), rawFile ("README.txt", "x") },                    { { "Mirel CAX.ens/", "reaktor" } },     "L'archive ne contient pas « Mirel CAX.ens/ »."        },
        { "path ending in / naming a folder of files",     { rawFolder ("Plugins/Vardune.vst3/"), rawFile ("Plugins/Vardune.vst3/x", "x") }, { { "Plugins/Vardune.vst3/", "vst3" } }, "L'archive ne contient pas « Plugins/Vardune.vst3/ »." },
        { "a folder entry alone where a file is expected", { rawFolder ("Mirel CAX.ens/"), rawFile ("README.txt", "x") },                    { { "Mirel CAX.ens", "reaktor" } },      "L'archive ne contient pas « Mirel CAX.ens »."         },
        { "a folder entry holding data",                   { { "Mirel CAX.ens/", juce::MemoryBlock ("data", 4), zipFolderMode } },           { { "Mirel CAX.ens", "reaktor" } },      "L'archive est illisible."                             },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (writeRawZip (archive, c.archive));
        EXPECT_EQ (installArchive ("mirel", "1.0.0", c.entries), Outcome::failed (utf8 (c.outcome)));
        EXPECT_TRUE (listTree (folders.reaktorFolder).isEmpty()) << listTree (folders.reaktorFolder).joinIntoString (", ");
        // Nothing has been installed before in this test, so a registry file here could only come
        // from a refused install.
        EXPECT_FALSE (folders.registryFile.exists());
        EXPECT_TRUE (downloadLeftovers().isEmpty()) << downloadLeftovers().joinIntoString (", ");
    }

    // The same folder entries inside a described folder are folders, not files.
    ASSERT_TRUE (writeRawZip (archive, { rawFolder ("Plugins/Vardune.vst3/"), rawFolder ("Plugins/Vardune.vst3/Empty/"),
                                         rawFile ("Plugins/Vardune.vst3/x", "x") }));
    EXPECT_EQ (installArchive ("vardune", "1.0.0", {
                                                       { "Plugins/Vardune.vst3", "vst3" }
    }),
               Outcome::done());
    // Empty has no file below it, so it can only exist because its folder entry was honoured.
    EXPECT_EQ (listTree (folders.vst3Folder).joinIntoString ("|"), "Vardune.vst3|Vardune.vst3/Empty|Vardune.vst3/x");
    EXPECT_TRUE (folders.vst3Folder.getChildFile ("Vardune.vst3/Empty").isDirectory());
}

TEST_F (ZipArchiveTest, NamesTooLongForTheFileSystemHaveTheirOwnText)
{
    // 300 bytes exceed the 255 that common file systems allow for one name. longPath is the other
    // limit: its parts are only four characters long, but 900 x 5 + 1 = 4,501 characters exceed
    // the 4,096 of a Linux path.
    const auto longName = juce::String::repeatedString ("n", 300);
    const auto longPath = juce::String::repeatedString ("deep/", 900) + "x";

    struct Case
    {
        const char* name;
        std::vector<RawZipEntry> archive;
        // The path given in the description, while `shown` is the one the message must name: for a
        // file inside a folder that is the file's full path in the archive, not the described
        // folder.
        juce::String described;
        juce::String shown;
    };
    const Case cases[] = {
        { "item name of 300 bytes",             { rawFile (longName + ".ens", "x") },      { longName + ".ens" }, longName + ".ens"      },
        { "file name of 300 bytes in a folder", { rawFile ("Pack.ens/" + longName, "x") }, { "Pack.ens" },        "Pack.ens/" + longName },
        { "path of 4,500 characters",           { rawFile ("Pack.ens/" + longPath, "x") }, { "Pack.ens" },        "Pack.ens/" + longPath },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (writeRawZip (archive, c.archive));
        EXPECT_EQ (installArchive ("pack", "1.0.0", {
                                                        { c.described, "reaktor" }
        }),
                   Outcome::failed (utf8 ("Nom trop long : « ") + c.shown + utf8 (" ».")));
        EXPECT_TRUE (listTree (folders.reaktorFolder).isEmpty()) << listTree (folders.reaktorFolder).joinIntoString (", ");
        EXPECT_TRUE (downloadLeftovers().isEmpty()) << downloadLeftovers().joinIntoString (", ");
    }
}

TEST_F (ZipArchiveTest, CancelStopsTheDescriptionCheckAndTheUnpack)
{
    // Raised before the start: the check of a long description stops on the way.
    std::atomic<bool> cancel { true };
    // Only Item0.ens exists in the archive, so an install that ignored the flag would fail with
    // another text than the one for cancelling.
    Entries many;

    for (int i = 0; i < 40000; ++i)
        many.push_back ({ "Item" + juce::String (i) + ".ens", "reaktor" });

    ASSERT_TRUE (writeRawZip (archive, { rawFile ("Item0.ens", "x") }));
    EXPECT_EQ (installer->installArchive ("many", "1.0.0", archive, sha256Of (archive), toArray (many), {}, {}, &cancel),
               Outcome::failed (utf8 ("Annulé.")));

    // Raised once the first gigabyte is being written: without the flag the 3 GiB would install.
    cancel = false;
    // Has to match the name the installer gives its staging folder for "Zeros". If the two drifted
    // apart, the watcher would never see the file, the install would run to its end and the
    // outcome check below would fail.
    const auto staging = folders.appFolder.getChildFile ("." + juce::String::toHexString (juce::String ("Zeros").hashCode64()) + ".qvznew");
    // Polls from a second thread because installServed() blocks this one. The loop also ends when
    // `cancel` is already set, which is what lets the test stop it from outside.
    std::thread watcher ([&] {
        while (! cancel && ! staging.getChildFile ("00.bin").exists())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        cancel = true;
    });

    const auto outcome = installServed ("zeros", R"({"zero_mib": 1000, "zero_files": 3})", {
                                                                                               { "Zeros", "app" }
    },
                                        &cancel);
    // Must come before join(): if the install returned before 00.bin appeared, the watcher would
    // otherwise poll forever. No ASSERT_ may stand between starting the thread and joining it
    // either, as an early return would destroy a joinable std::thread and end the process.
    cancel = true;
    watcher.join();
    EXPECT_EQ (outcome, Outcome::failed (utf8 ("Annulé.")));
    EXPECT_TRUE (listTree (folders.appFolder).isEmpty()) << listTree (folders.appFolder).joinIntoString (", ");
    EXPECT_EQ (installer->getInstalledVersion ("zeros"), "");
}

TEST_F (ZipArchiveTest, AFileFlushedInStepsAsItGrowsIsListedWithTheDigestOfWhatLiesOnDisk)
{
    // 68 MiB of zeros from a small archive: large enough to be made durable while it is written.
    ASSERT_EQ (installServed ("zeros", R"({"zero_mib": 68})", {
                                                                  { "Zeros", "app" }
    }),
               Outcome::done());
    const auto file = folders.appFolder.getChildFile ("Zeros/00.bin");
    EXPECT_EQ (file.getSize(), (juce::int64) 68 << 20);

    const auto manifest = InstallManifest::read (installer->manifestFileOf ("zeros"));
    ASSERT_TRUE (manifest.has_value());
    // These size checks are fatal so that the indexing after them never reaches past the end.
    ASSERT_EQ (manifest->items.size(), 1u);
    ASSERT_EQ (manifest->items[0].files.size(), 1u);
    // The digest is computed again from the file on disk, so a piece lost or written twice between
    // two flushes would make it differ from the one listed during the install.
    EXPECT_EQ (manifest->items[0].files[0].sha256, sha256Of (file));
    EXPECT_TRUE (downloadLeftovers().isEmpty()) << downloadLeftovers().joinIntoString (", ");
}

TEST_F (ZipArchiveTest, AFolderOfThousandsOfFilesFlushedWhileItIsWrittenInstallsWhole)
{
    // Long enough to write that the disk is asked to flush several times on the way.
    constexpr int fileCount = 4000;
    ASSERT_EQ (installServed ("bundle", R"({"files": 4000})", {
                                                                  { "Bundle", "app" }
    }),
               Outcome::done());
    const auto data = folders.appFolder.getChildFile ("Bundle/Data");
    EXPECT_EQ (countFiles (data), fileCount);
    EXPECT_EQ (data.getChildFile ("003999.txt").loadFileAsString(), "3999\n");

    const auto manifest = InstallManifest::read (installer->manifestFileOf ("bundle"));
    ASSERT_TRUE (manifest.has_value());
    ASSERT_EQ (manifest->items.size(), 1u);
    ASSERT_EQ (manifest->items[0].files.size(), (size_t) fileCount);
    // back() being the highest number also shows that the manifest keeps the files in order.
    EXPECT_EQ (manifest->items[0].files.back().sha256, sha256Of (data.getChildFile ("003999.txt")));
}

TEST_F (ZipArchiveTest, AFolderOfManyFilesUnpacksOnTwoThreadsAndTellsTheFirstFaultInArchiveOrder)
{
    // Enough files for two threads; the first is large enough to be hashed on a thread of its own.
    constexpr int fileCount = 200;
    const auto longName = juce::String::repeatedString ("n", 300);
    // File 0 is 6 x 2^20 bytes, 6 MiB; the others are short, such as "file 00120\n". The padded
    // number makes each short text unique, which the search for the bytes to damage relies on.
    const auto contentOf = [] (int i) {
        return i == 0 ? juce::String::repeatedString ("large ", 1 << 20) : "file " + juce::String (i).paddedLeft ('0', 5) + "\n";
    };

    struct Case
    {
        const char* name;
        int damaged; // whose bytes are changed after the archive is written; -1: none
        int tooLong; // whose name the file system refuses; -1: none
        // Picks the expected message; an empty text means that the install must succeed.
        const char* told;
    };
    // The last two cases hold both faults and swap their places. Either thread may meet its fault
    // first, yet the one at index 120 must be reported, not the one at 150.
    const Case cases[] = {
        { "every file whole",                -1,  -1,  ""         },
        { "the 120th file damaged",          120, -1,  "damaged"  },
        { "the 150th name too long",         -1,  150, "too long" },
        { "a damage before a name too long", 120, 150, "damaged"  },
        { "a name too long before a damage", 150, 120, "too long" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<RawZipEntry> files;

        for (int i = 0; i < fileCount; ++i)
            files.push_back (rawFile ("Pack.ens/" + (i == c.tooLong ? longName : "f" + juce::String (i).paddedLeft ('0', 5)), contentOf (i)));

        ASSERT_TRUE (writeRawZip (archive, files));

        if (c.damaged >= 0)
        {
            // A byte of the file's content changed: the directory's CRC no longer matches.
            juce::MemoryBlock bytes;
            ASSERT_TRUE (archive.loadFileAsData (bytes));
            const std::string needle (contentOf (c.damaged).toRawUTF8());
            auto* begin = static_cast<char*> (bytes.getData());
            // Finds the content as plain bytes, which works only while the entry is stored
            // uncompressed; the assertion after it stops the test if it is not found. Turning 'f'
            // into 'F' keeps the length, so sizes and offsets still agree and only the checksum is
            // wrong.
            auto* at = std::search (begin, begin + bytes.getSize(), needle.begin(), needle.end());
            ASSERT_NE (at, begin + bytes.getSize());
            *at = 'F';
            ASSERT_TRUE (archive.replaceWithData (bytes.getData(), bytes.getSize()));
        }

        const auto outcome = installArchive ("pack", "1.0.0", {
                                                                  { "Pack.ens", "reaktor" }
        });

        if (juce::String (c.told) == "damaged")
        {
            EXPECT_EQ (outcome, Outcome::failed (utf8 ("L'archive est endommagée (taille ou somme de contrôle d'un fichier). Rien n'a été installé.")));
        }
        else if (juce::String (c.told) == "too long")
        {
            EXPECT_EQ (outcome, Outcome::failed (utf8 ("Nom trop long : « Pack.ens/") + longName + utf8 (" ».")));
        }

        if (juce::String (c.told).isNotEmpty())
        {
            // Files before the fault may already have been unpacked by then; none of them may
            // reach the target folder.
            EXPECT_TRUE (listTree (folders.reaktorFolder).isEmpty()) << listTree (folders.reaktorFolder).joinIntoString (", ");
            continue;
        }

        ASSERT_EQ (outcome, Outcome::done());
        const auto manifest = InstallManifest::read (installer->manifestFileOf ("pack"));
        ASSERT_TRUE (manifest.has_value());
        ASSERT_EQ (manifest->items.size(), 1u);
        const auto& listed = manifest->items[0].files;
        ASSERT_EQ (listed.size(), (size_t) fileCount) << "every file, once";

        // In archive order, each with the size and digest of what lies on the disk.
        for (int i = 0; i < fileCount; i += 1 + (i > 0 ? 37 : 0))
        {
            // The step is 1 after the first file and 38 from then on, so i takes 0, 1, 39, 77,
            // 115, 153 and 191: the large file, its neighbour and samples across the rest.
            SCOPED_TRACE (i);
            const auto name = "f" + juce::String (i).paddedLeft ('0', 5);
            const auto file = folders.reaktorFolder.getChildFile ("Pack.ens/" + name);
            // Listed paths are relative to the item's folder, so "Pack.ens/" is not part of them.
            EXPECT_EQ (listed[(size_t) i].relative, name);
            EXPECT_EQ (listed[(size_t) i].size, file.getSize());
            EXPECT_EQ (listed[(size_t) i].sha256, sha256Of (file));
            EXPECT_EQ (file.loadFileAsString(), contentOf (i));
        }

        // Empties the target folder again, since the cases after this one expect to find nothing
        // there.
        ASSERT_EQ (installer->uninstall ("pack"), Outcome::done());
    }
}

TEST_F (ZipArchiveTest, ALongDescriptionIsCheckedAndFoundInOnePass)
{
    // 40,000 items, each a file of its own: quadratic look-ups took over a minute here.
    std::vector<RawZipEntry> files;
    Entries entries;

    for (int i = 0; i < 40000; ++i)
    {
        const auto name = "Item" + juce::String (i).paddedLeft ('0', 5) + ".ens";
        files.push_back (rawFile ("Ensembles/" + name, juce::String (i)));
        entries.push_back ({ "Ensembles/" + name, "reaktor" });
    }

    // The last item lands on the first one's target: refused whole after the full check.
    entries.push_back ({ "Other/Item00000.ens", "reaktor" });
    // Both Ensembles/Item00000.ens and Other/Item00000.ens would become Item00000.ens in the same
    // folder. The second is not in the archive at all, yet the description is what gets refused:
    // the clash is found before missing files are reported.
    ASSERT_TRUE (writeRawZip (archive, files));
    EXPECT_EQ (installArchive ("many", "1.0.0", entries), Outcome::failed ("Description d'installation invalide."));

    // Every look-up of the archive finds its own entry.
    entries.pop_back();
    const CheckedZip zip (archive);
    ASSERT_TRUE (zip.isUsable());

    // Steps of 997 sample 41 items, from 0 to 39,880. Files and entries were added in the same
    // loop, so item i of the description is also entry i of the archive.
    for (size_t i = 0; i < entries.size(); i += 997)
    {
        const auto item = zip.find (entries[i].path);
        ASSERT_TRUE (item.found);
        EXPECT_FALSE (item.isFolder);
        EXPECT_EQ (item.entries, std::vector<size_t> { i });
    }

    // The archive has no entry for this folder; it is known only from the paths of the files below
    // it.
    const auto folder = zip.find ("Ensembles");
    EXPECT_TRUE (folder.isFolder);
    EXPECT_EQ (folder.entries.size(), 40000u);
    // Both names are mere beginnings of real paths. A look-up has to match whole path parts, up to
    // a slash or the end, or these would be found.
    EXPECT_FALSE (zip.find ("Ensemble").found);
    EXPECT_FALSE (zip.find ("Ensembles/Item").found);
}

} // namespace pellory
