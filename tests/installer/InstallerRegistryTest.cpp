/*
 * Checks where the installer puts things and how it keeps installed.json, its record of installed
 * products. The first tests compare the folders of a default Installer with those of the platform;
 * the later ones use the fixture's installer, whose folders lie in the sandbox. Registry tests
 * write a file by hand and read it through the installer, or install archives and look at the
 * bytes written. The last ones start many threads on one folder tree or one registry, and join
 * them before reading results.
 */
#include "support/InstallerFixture.h"
#include "installer/AtomicFile.h"
#include "support/KnownFolders.h"
#include <atomic>
#include <thread>

namespace pellory
{
using InstallerRegistryTest = InstallerFixture;

#if JUCE_WINDOWS
TEST_F (InstallerRegistryTest, WindowsFoldersAreTheSystemsKnownFolders)
{
    // Default-built, so it takes the system's own folders, unlike the fixture's installer, which
    // works on the sandbox folders.
    const Installer platform;
    const auto programFiles = knownFolder (KnownFolder::programFiles);
    // An empty File here would turn the expected paths below into nonsense, so the test stops if
    // the system gives no folder.
    ASSERT_NE (programFiles, juce::File());

    EXPECT_EQ (platform.vst3Folder, programFiles.getChildFile ("Common Files/VST3"));
    EXPECT_EQ (platform.auFolder, juce::File());
    EXPECT_EQ (platform.appFolder, programFiles.getChildFile ("Quorvane"));
    EXPECT_EQ (platform.reaktorFolder,
               knownFolder (KnownFolder::documents).getChildFile ("Native Instruments/Reaktor 6/Ensembles"));
    EXPECT_EQ (platform.registryFile, knownFolder (KnownFolder::roamingAppData).getChildFile ("Quorvane/Hub/installed.json"));
    EXPECT_EQ (platform.downloadFolder, sandbox.root().getChildFile ("tmp/Quorvane/Downloads")) << "the user's TEMP";
    // The Audio Unit folder is empty on this platform and therefore left out; the others keep the
    // order VST3, app, Reaktor.
    EXPECT_EQ (platform.getTargetFolders(), juce::Array<juce::File> (platform.vst3Folder, platform.appFolder, platform.reaktorFolder));
}
#else
TEST_F (InstallerRegistryTest, LinuxFoldersFollowTheUsersHome)
{
    const Installer platform;
    // The home folder belongs to the sandbox, so the expected paths never touch the real user's
    // files.
    const auto home = sandbox.home();

    EXPECT_EQ (platform.vst3Folder, home.getChildFile (".vst3"));
    EXPECT_EQ (platform.auFolder, juce::File());
    EXPECT_EQ (platform.appFolder, home.getChildFile ("Applications/Quorvane"));
    EXPECT_EQ (platform.reaktorFolder, home.getChildFile ("Documents/Native Instruments/Reaktor 6/Ensembles"));
    EXPECT_EQ (platform.downloadFolder, home.getChildFile (".cache/Quorvane/Downloads"));
    EXPECT_EQ (platform.registryFile, home.getChildFile (".config/Quorvane/Hub/installed.json"));
    EXPECT_EQ (platform.getTargetFolders(), juce::Array<juce::File> (platform.vst3Folder, platform.appFolder, platform.reaktorFolder));
    EXPECT_FALSE (home.getChildFile (".vst3").exists()) << "nothing is created up front";

    // The folders are fields filled when an Installer is built, so each change of the variable is
    // checked on a new one. With the variable set, its folder replaces ~/.cache and the rest of
    // the path stays the same.
    sandbox.setEnv ("XDG_CACHE_HOME", sandbox.root().getChildFile ("cache").getFullPathName());
    EXPECT_EQ (Installer().downloadFolder, sandbox.root().getChildFile ("cache/Quorvane/Downloads"));

    // With the variable gone, the path falls back to .cache under the home folder.
    sandbox.setEnv ("XDG_CACHE_HOME", std::nullopt);
    EXPECT_EQ (Installer().downloadFolder, home.getChildFile (".cache/Quorvane/Downloads"));
}
#endif

TEST_F (InstallerRegistryTest, KindWordsMapToFolders)
{
    // The words are matched exactly: another case, a leading space, an empty word or an unknown
    // one gives an empty File. "au" gives the same because that folder is empty here, so callers
    // have to check for an empty File before they use the result.
    struct Case
    {
        const char* kind;
        juce::File folder;
    };
    const Case cases[] = {
        { "vst3",    folders.vst3Folder    },
        { "app",     folders.appFolder     },
        { "reaktor", folders.reaktorFolder },
        { "au",      {}                    },
        { "VST3",    {}                    },
        { "Reaktor", {}                    },
        { " vst3",   {}                    },
        { "",        {}                    },
        { "clap",    {}                    },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.kind);
        EXPECT_EQ (installer->folderForKind (c.kind), c.folder);
    }

    EXPECT_EQ (installer->getTargetFolders(), juce::Array<juce::File> (folders.vst3Folder, folders.appFolder, folders.reaktorFolder));
}

TEST_F (InstallerRegistryTest, ManagedFolderMeansStrictlyInsideOnDisk)
{
    const auto vst3 = folders.vst3Folder.getFullPathName();

    // Inside means below one of the target folders once the path is resolved, and never the folder
    // itself. In "/x/../../Downloads/y" the first ".." cancels x and the second leaves the VST3
    // folder, so the file is in Downloads. The siblings "-backup" and "2" start with the folder's
    // whole path, so a plain comparison of prefixes without the separator would let them in.
    struct Case
    {
        const char* name;
        juce::String path;
        bool inside;
    };
    const Case cases[] = {
        { "direct child",                      vst3 + "/Vardune.vst3",                                 true  },
        { "two levels below",                  vst3 + "/Vardune.vst3/Contents",                        true  },
        { "in the Reaktor folder",             folders.reaktorFolder.getFullPathName() + "/Mirel.ens", true  },
        { "in the app folder",                 folders.appFolder.getFullPathName() + "/Tool",          true  },
        { "the folder itself",                 vst3,                                                   false },
        { "the folder with a trailing slash",  vst3 + "/",                                             false },
        { "folder then /..",                   vst3 + "/..",                                           false },
        { "child then /..",                    vst3 + "/x/..",                                         false },
        { "child then /.",                     vst3 + "/x/.",                                          false },
        { "climbing out through a child",      vst3 + "/x/../../Downloads/y",                          false },
        { "sibling whose name starts like it", vst3 + "-backup/Vardune.vst3",                          false },
        { "sibling with a longer name",        vst3 + "2",                                             false },
        { "the parent",                        disk.getFullPathName(),                                 false },
        { "download folder",                   folders.downloadFolder.getFullPathName() + "/x.part",   false },
        { "registry",                          folders.registryFile.getFullPathName(),                 false },
        { "root",                              "/",                                                    false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (installer->isInsideManagedFolder (juce::File (c.path)), c.inside) << c.path;
    }

    // No folder for "au" here: an empty folder must not make everything "inside".
    EXPECT_FALSE (installer->isInsideManagedFolder (juce::File ("/x")));
}

TEST_F (InstallerRegistryTest, UnusableRegistryReadsAsEmpty)
{
    // A null content stands for a file that is not there. "[]" and the quoted string are valid
    // JSON but not objects, so parsing without an error is not enough for a registry to count.
    struct Case
    {
        const char* name;
        const char* content;
    };
    const Case cases[] = {
        { "missing",   nullptr                               },
        { "empty",     ""                                    },
        { "array",     "[]"                                  },
        { "garbage",   "this is not json"                    },
        { "string",    "\"vardune\""                         },
        { "cut short", "{\"vardune\": {\"version\": \"1.0\"" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Clears the file of the case before; for the "missing" case this is the whole setup.
        folders.registryFile.deleteFile();

        if (c.content != nullptr)
        {
            ASSERT_TRUE (folders.registryFile.create());
            ASSERT_TRUE (folders.registryFile.replaceWithText (c.content));
        }

        const auto registry = installer->readRegistry();
        // The caller gets an object even when there is nothing to read, so it can add records
        // without checking first. The assert also guards the pointer used on the next line.
        ASSERT_NE (registry.getDynamicObject(), nullptr);
        EXPECT_TRUE (registry.getDynamicObject()->getProperties().isEmpty());
        EXPECT_EQ (installer->getInstalledVersion ("vardune"), "");
        EXPECT_EQ (installer->getFirstInstalledPath ("vardune"), juce::File());
    }
}

TEST_F (InstallerRegistryTest, RecordsWithMissingPartsGiveNothing)
{
    // Absolute paths of this platform, and the same as JSON strings.
    const juce::File root (juce::File::getSeparatorChar() == '/' ? "/" : "C:\\");
    // The test creates none of these, and none lies in a managed folder: the answers come from the
    // record alone, without a look at the disk.
    const auto x = root.getChildFile ("x"), e = root.getChildFile ("opt/E.vst3"), y = root.getChildFile ("y");
    // Turns a path into a quoted JSON string. On Windows this doubles the backslash: C:\x becomes
    // "C:\\x" in the file.
    const auto json = [] (const juce::File& f) { return juce::JSON::toString (f.getFullPathName()); };

    ASSERT_TRUE (folders.registryFile.create());
    ASSERT_TRUE (folders.registryFile.replaceWithText (
        "{\"a\": \"1.0\", \"b\": {\"paths\": [" + json (x) + "]}, \"c\": {\"version\": \"\", \"paths\": []},"
                                                             " \"d\": {\"version\": 1.5, \"paths\": "
        + json (x) + "}, \"e\": {\"version\": \"1.4.2\", \"paths\": ["
        + json (e) + ", " + json (y) + "]}}"));

    // Each record lacks something else. "a" is a bare string and not an object, "b" has no version
    // but its path still counts, and "c" has both parts but empty. The number 1.5 in "d" reads as
    // the text "1.5", while its paths, a single string where an array belongs, give no path. "e"
    // is complete, and the first of its two paths is the one returned.
    struct Case
    {
        const char* id;
        const char* version;
        juce::File first;
    };
    const Case cases[] = {
        { "a",      "",      {} },
        { "b",      "",      x  },
        { "c",      "",      {} },
        { "d",      "1.5",   {} },
        { "e",      "1.4.2", e  },
        { "absent", "",      {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        EXPECT_EQ (installer->getInstalledVersion (c.id), c.version);
        EXPECT_EQ (installer->getFirstInstalledPath (c.id), c.first);
    }
}

TEST_F (InstallerRegistryTest, WrittenInMultiLineJsonWithCrLfAndNoByteOrderMark)
{
    ASSERT_EQ (installFiles ("vardune", "1.4.2", {
                                                     { "Vardune.vst3/x", "1" }
    },
                             { { "Vardune.vst3", "vst3" } }),
               Outcome::done());
    ASSERT_EQ (installFiles (juce::String::fromUTF8 ("orlune-é"), "2", {
                                                                           { "Orlune.ens", "2" }
    },
                             { { "Orlune.ens", "reaktor" } }),
               Outcome::done());

    // Read as raw bytes, since loading the file as text would drop a byte-order mark and the last
    // check could not see it.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (folders.registryFile.loadFileAsData (bytes));
    // The block has no terminating zero, so the length has to be passed along.
    const auto text = juce::String::fromUTF8 ((const char*) bytes.getData(), (int) bytes.getSize());
    // JSON doubles the backslashes of Windows paths.
    const auto vardune = folders.vst3Folder.getChildFile ("Vardune.vst3").getFullPathName().replace ("\\", "\\\\");
    const auto orlune = folders.reaktorFolder.getChildFile ("Orlune.ens").getFullPathName().replace ("\\", "\\\\");

    EXPECT_EQ (text, "{\r\n"
                     "  \"vardune\": {\r\n"
                     "    \"version\": \"1.4.2\",\r\n"
                     "    \"paths\": [\r\n"
                     "      \""
                         + vardune + "\"\r\n"
                                     "    ]\r\n"
                                     "  },\r\n"
                                     "  \"orlune-\\u00e9\": {\r\n"
                                     "    \"version\": \"2\",\r\n"
                                     "    \"paths\": [\r\n"
                                     "      \""
                         + orlune + "\"\r\n"
                                    "    ]\r\n"
                                    "  }\r\n"
                                    "}");
    // 0xef is the first byte of the UTF-8 mark EF BB BF; a registry starts with the brace instead.
    EXPECT_NE ((juce::uint8) bytes[0], 0xef) << "no byte-order mark";
    EXPECT_EQ (installer->getInstalledVersion (juce::String::fromUTF8 ("orlune-é")), "2");
    EXPECT_TRUE (downloadLeftovers().isEmpty());
    EXPECT_TRUE (folders.registryFile.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*.tmp").isEmpty());
}

TEST_F (InstallerRegistryTest, DamagedRegistryIsKeptAsideBeforeItIsReplaced)
{
    // The first record is readable and only the tail breaks the syntax. Even so, nothing is
    // salvaged from it: the file counts as damaged as a whole.
    const juce::String damaged ("{\"vardune\": {\"version\": \"1.0\", \"paths\": [\"/x\"]},,, hand edit");
    ASSERT_TRUE (folders.registryFile.create());
    ASSERT_TRUE (folders.registryFile.replaceWithText (damaged));
    const auto kept = folders.registryFile.getSiblingFile ("installed.json.damaged");

    ASSERT_EQ (installFiles ("orlune", "2", {
                                                { "Orlune.ens", "2" }
    },
                             { { "Orlune.ens", "reaktor" } }),
               Outcome::done());
    EXPECT_EQ (registryIds(), juce::StringArray ("orlune")) << "the damaged content is not merged";
    // The copy has to hold the old text byte for byte, so that a hand edit can still be recovered
    // from it.
    EXPECT_EQ (kept.loadFileAsString(), damaged);

    // A sound registry is written over without a copy.
    ASSERT_TRUE (kept.deleteFile());
    // Uninstalling rewrites the registry, which is sound by now. The copy from the install above
    // was deleted first, or it would be mistaken for a new one.
    ASSERT_EQ (installer->uninstall ("orlune"), Outcome::done());
    EXPECT_FALSE (kept.exists());
}

TEST_F (InstallerRegistryTest, WriteFailsWhereTheFileCannotBeReplaced)
{
    const auto hub = folders.registryFile.getParentDirectory();
    // Only the parent is made, because the next line puts a plain file where the hub folder would
    // go. That way the folder can't be created, whatever rights the test runs with.
    ASSERT_TRUE (disk.createDirectory());
    ASSERT_TRUE (hub.replaceWithText ("a file where the folder should be"));

    juce::var registry (new juce::DynamicObject());
    // The failure comes back as false, which a caller has to check before it treats a record as
    // saved.
    EXPECT_FALSE (installer->writeRegistry (registry));

    ASSERT_TRUE (hub.deleteFile());
    EXPECT_TRUE (installer->writeRegistry (registry)) << "the folder is created when missing";
    // An object without records is still written as a full JSON object, with CR LF between the
    // braces.
    EXPECT_EQ (registryText(), "{\r\n}");
}

TEST_F (InstallerRegistryTest, FirstInstallsAtOnceShareTheFoldersTheyCreate)
{
    // Several first installs at once each create the plug-in and hub folders; juce's
    // createDirectory fails for all but the first, and a job took that for a failure.
    constexpr int jobs = 6;

    for (int round = 0; round < 10; ++round)
    {
        SCOPED_TRACE ("round " + juce::String (round));
        // A new root for every round: once the folders exist, there is no race left to meet.
        const auto root = sandbox.root().getChildFile ("fresh" + juce::String (round));
        Installer fresh (InstallFolders::underRoot (root));
        std::vector<juce::File> archives; // beside the folders, which no job finds made

        for (int i = 0; i < jobs; ++i)
        {
            archives.push_back (sandbox.root().getChildFile ("p" + juce::String (i) + ".zip"));
            ASSERT_TRUE (writeZip (archives.back(), {
                                                        { "P" + juce::String (i) + ".vst3/x", "x" }
            }));
        }

        // Sized before the threads start, so each one writes its own element and no lock is
        // needed. A push_back from several threads could move the storage under the others.
        std::vector<Outcome> results ((size_t) jobs, Outcome::done());
        std::atomic<int> ready { 0 };
        std::vector<std::thread> threads;

        for (int i = 0; i < jobs; ++i)
            threads.emplace_back ([&, i] {
                ++ready;

                // A starting gate. Each thread counts itself in and waits for the sixth, so that
                // the installs overlap; otherwise the first could be done before the last had
                // started.
                while (ready.load() < jobs)
                    std::this_thread::yield();

                // All jobs share one Installer but install different products from different
                // archives, so the folders and the registry are what they compete for.
                results[(size_t) i] = fresh.installArchive ("p" + juce::String (i), "1.0", archives[(size_t) i],
                                                            sha256Of (archives[(size_t) i]),
                                                            {
                                                                { "P" + juce::String (i) + ".vst3", "vst3" }
                },
                                                            {});
            });

        // The threads hold references to locals of this round, so they have to end before the
        // round does.
        for (auto& t : threads)
            t.join();

        for (int i = 0; i < jobs; ++i)
            EXPECT_EQ (results[(size_t) i], Outcome::done()) << i;
    }
}

// Eight threads are needed to meet the fault here within a few rounds. Under Wine the test
// ran past CTest's time limit (every file call goes through one wine server), so it runs on
// POSIX only; the code it proves is the same on both.
#if ! JUCE_WINDOWS
TEST_F (InstallerRegistryTest, FoldersSeveralLevelsDeepMadeByManyJobsAtOnceAreMadeForEach)
{
    // juce's createDirectory gives up at the first level another thread made first, before
    // making the levels below it: a job saw no folder and failed ("could not start the download").
    constexpr int jobs = 8;

    for (int round = 0; round < 40; ++round)
    {
        SCOPED_TRACE ("round " + juce::String (round));
        // Seven new levels, from deep0 down to f in the first round, give the threads seven places
        // to get in each other's way.
        const auto folder = sandbox.root().getChildFile ("deep" + juce::String (round) + "/a/b/c/d/e/f");
        std::atomic<int> ready { 0 }, made { 0 };
        std::vector<std::thread> threads;

        for (int i = 0; i < jobs; ++i)
            threads.emplace_back ([&] {
                ++ready;

                while (ready.load() < jobs)
                    std::this_thread::yield();

                // True has to mean that the folder is there, whoever made it. A thread that finds
                // it already made counts as well, which is why all eight are expected.
                if (ensureFolder (folder))
                    ++made;
            });

        for (auto& t : threads)
            t.join();

        // Stops at the first bad round, where the trace names the round number.
        ASSERT_EQ (made.load(), jobs);
    }
}
#endif

TEST_F (InstallerRegistryTest, ConcurrentInstallsAndUninstallsKeepEveryRecord)
{
    // Six products installed at once and three others removed at once: each job reads,
    // changes and rewrites installed.json, so an unguarded cycle drops records.
    constexpr int productCount = 9;
    std::vector<juce::File> archives;

    for (int i = 0; i < productCount; ++i)
    {
        archives.push_back (sandbox.root().getChildFile ("p" + juce::String (i) + ".zip"));
        ASSERT_TRUE (writeZip (archives.back(), {
                                                    { "P" + juce::String (i) + ".ens", juce::String (i) }
        }));
    }

    // Gives product i the id "p" + i and the version "1." + i, so the versions read back at the
    // end show whether a record was mixed up with another.
    auto installOne = [&] (int i) {
        return installer->installArchive ("p" + juce::String (i), "1." + juce::String (i), archives[(size_t) i],
                                          sha256Of (archives[(size_t) i]),
                                          {
                                              { "P" + juce::String (i) + ".ens", "reaktor" }
        },
                                          {});
    };

    // Products 6 to 8 go in one after the other beforehand, so that the threads have something to
    // remove.
    for (int i = 6; i < productCount; ++i)
        ASSERT_EQ (installOne (i), Outcome::done());

    std::vector<Outcome> results ((size_t) productCount, Outcome::done());
    std::vector<std::thread> threads;

    for (int i = 0; i < productCount; ++i)
        threads.emplace_back ([&, i] {
            // Installs and removals mix on purpose: a removal that writes back an older copy of
            // the registry would lose a new record, and an install doing so would bring a removed
            // one back.
            results[(size_t) i] = i < 6 ? installOne (i) : installer->uninstall ("p" + juce::String (i));
        });

    for (auto& t : threads)
        t.join();

    for (int i = 0; i < productCount; ++i)
        EXPECT_EQ (results[(size_t) i], Outcome::done()) << i;

    // The order of the records depends on which job wrote first, so they are sorted before the
    // comparison.
    auto ids = registryIds();
    ids.sort (false);
    EXPECT_EQ (ids, juce::StringArray ("p0", "p1", "p2", "p3", "p4", "p5"));

    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (installer->getInstalledVersion ("p" + juce::String (i)), "1." + juce::String (i));

    EXPECT_TRUE (downloadLeftovers().isEmpty());
}

} // namespace pellory
