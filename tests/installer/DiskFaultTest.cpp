/*
 * Makes installs fail for reasons of the disk or of sizes that do not agree, and checks that the
 * version in place survives. Most of the tests put version 1 in first or start from nothing,
 * provoke one failure, then compare files, folder listings, registry and leftovers with the state
 * before. Full disks are imitated in two ways: a child process with a file size limit, and a small
 * tmpfs. The last test has no failure in it: it installs and updates with the downloads on another
 * file system than the targets.
 */
#include "support/InstallerFixture.h"
#include "support/ChildProcessRun.h"

#if ! JUCE_WINDOWS
#include <sys/mount.h>
#include <sys/stat.h>
#endif

namespace pellory
{
namespace
{
// Two items of different kinds, a folder and a single file, so that an undo has to cover both.
const std::vector<std::pair<juce::String, juce::String>> version1 {
    { "Plugins/Vardune.vst3/Contents/x86_64-linux/Vardune.so", "vardune 1"  },
    { "Mirel CAX.ens",                                         "ensemble 1" },
};

const Entries varduneEntries {
    { "Plugins/Vardune.vst3", "vst3"    },
    { "Mirel CAX.ens",        "reaktor" }
};

/** A file that takes `bytes` on disk and a few kilobytes in a zip. */
juce::String bigContent (int bytes)
{
    // Whole repeats of 16 characters, so the size is exact for multiples of 16: 1 << 20 gives
    // 65,536 repeats.
    return juce::String::repeatedString ("0123456789abcdef", bytes / 16);
}

/** Rewrites one field of every central directory record of a zip file. */
bool patchDirectory (const juce::File& zip, int offset, juce::uint32 value)
{
    juce::MemoryBlock bytes;

    if (! zip.loadFileAsData (bytes))
        return false;

    auto* data = static_cast<juce::uint8*> (bytes.getData());
    int patched = 0;

    // Finds the records by their signature, the bytes 50 4b 01 02. A record's fixed part is 46
    // bytes long, so stopping 46 short of the end keeps the four patched bytes inside the block
    // for the offsets used here.
    for (size_t i = 0; i + 46 < bytes.getSize(); ++i)
        if (data[i] == 0x50 && data[i + 1] == 0x4b && data[i + 2] == 0x01 && data[i + 3] == 0x02)
        {
            // Zip numbers are little endian: 0x12345678 is written as 78 56 34 12.
            for (int b = 0; b < 4; ++b)
                data[i + (size_t) offset + (size_t) b] = (juce::uint8) (value >> (8 * b));

            ++patched;
        }

    // False when no record was found, so a test cannot go on with an archive that was left
    // unchanged.
    return patched > 0 && zip.replaceWithData (bytes.getData(), bytes.getSize());
}
} // namespace

class DiskFaultTest : public InstallerFixture
{
protected:
    juce::File vardune() const { return folders.vst3Folder.getChildFile ("Vardune.vst3"); }
    juce::File mirel() const { return folders.reaktorFolder.getChildFile ("Mirel CAX.ens"); }

    void installVersion1()
    {
        ASSERT_EQ (installFiles ("vardune", "1.0.0", version1, varduneEntries), Outcome::done());
    }

    void expectVersion1Intact()
    {
        EXPECT_EQ (vardune().getChildFile ("Contents/x86_64-linux/Vardune.so").loadFileAsString(), "vardune 1");
        EXPECT_EQ (mirel().loadFileAsString(), "ensemble 1");
        // The whole listing is compared, so a backup or staged item left beside the plug-in fails
        // the check as well as a missing file.
        EXPECT_EQ (listTree (folders.vst3Folder).joinIntoString ("|"),
                   "Vardune.vst3|Vardune.vst3/Contents|Vardune.vst3/Contents/x86_64-linux|Vardune.vst3/Contents/x86_64-linux/Vardune.so");
        EXPECT_EQ (listTree (folders.reaktorFolder).joinIntoString ("|"), "Mirel CAX.ens");
        EXPECT_EQ (installer->getInstalledVersion ("vardune"), "1.0.0");
        EXPECT_TRUE (downloadLeftovers().isEmpty()) << downloadLeftovers().joinIntoString (", ");
        EXPECT_TRUE (folders.registryFile.getParentDirectory().findChildFiles (juce::File::findFiles, false, "install-*").isEmpty())
            << "no journal left";
    }
};

TEST_F (DiskFaultTest, EntriesWhoseSizeOrCrcDisagreeWithTheDirectoryInstallNothing)
{
    installVersion1();
    const auto damaged = juce::String::fromUTF8 ("L'archive est endommagée (taille ou somme de contrôle d'un fichier). Rien n'a été installé.");
    const std::vector<std::pair<juce::String, juce::String>> version2 {
        { "Plugins/Vardune.vst3/Contents/x86_64-linux/Vardune.so", bigContent (1 << 20) },
        { "Mirel CAX.ens",                                         "ensemble 2"         },
    };

    struct Case
    {
        const char* name;
        int offset;
        juce::uint32 value;
    };
    // Offset 16 of a directory record is the CRC and 24 the unpacked size. The value goes into
    // both records, but "ensemble 2" is itself 10 bytes long, so in the second case only the 1 MiB
    // library contradicts its size. In the third, 2 MiB is declared for that same library.
    const Case cases[] = {
        { "CRC differs",                 16, 0x12345678u },
        { "holds more than it declares", 24, 10u         },
        { "holds less than it declares", 24, (2u << 20)  },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Written anew for each case, since the one before left its patch in the file.
        ASSERT_TRUE (writeZip (archive, version2));
        ASSERT_TRUE (patchDirectory (archive, c.offset, c.value));
        EXPECT_EQ (installArchive ("vardune", "2.0.0", varduneEntries), Outcome::failed (damaged));
        expectVersion1Intact();
    }
}

#if ! JUCE_WINDOWS
TEST_F (DiskFaultTest, AFullDiskWhileUnpackingOrRecordingLeavesTheOldVersion)
{
    // The child process may not write files larger than 1 MiB, as on a disk with that room left.
    installVersion1();
    const auto writeFailed = juce::String::fromUTF8 ("L'écriture sur le disque a échoué (disque plein ?). Rien n'a été installé.");

    ASSERT_TRUE (writeZip (archive, {
                                        { "Plugins/Vardune.vst3/Contents/x86_64-linux/Vardune.so", bigContent (3 << 20) },
                                        { "Mirel CAX.ens",                                         "ensemble 2"         }
    },
                           9));
    // The limit must be met by the unpacked 3 MiB library. An archive above 1 MiB would leave open
    // which of the two files had been too large.
    ASSERT_LT (archive.getSize(), 1 << 20) << "small archive, large content";
    // The same entries as varduneEntries in text form, with > between path and kind and | between
    // entries. 1048576 is 1 << 20, the size limit in bytes.
    auto outcome = runInstallChild ({ "install", "root=" + disk.getFullPathName(), "archive=" + archive.getFullPathName(),
                                      "id=vardune", "version=2.0.0", "entries=Plugins/Vardune.vst3>vst3|Mirel CAX.ens>reaktor",
                                      "fsize=1048576" });
    EXPECT_EQ (outcome.output, writeFailed);
    expectVersion1Intact();

    // Items that fit, and a registry that does not: every item goes back.
    auto registry = installer->readRegistry();

    // Padding to push the registry over the limit: 9000 records need about 117 bytes each to pass
    // 1,048,576, and the check below confirms that they do.
    for (int i = 0; i < 9000; ++i)
        registry.getDynamicObject()->setProperty ("filler-" + juce::String (i), juce::JSON::parse (
                                                                                    "{\"version\": \"1.0\", \"paths\": [\"" + folders.vst3Folder.getChildFile ("Filler.vst3").getFullPathName() + "\"]}"));

    ASSERT_TRUE (installer->writeRegistry (registry));
    ASSERT_GT (folders.registryFile.getSize(), 1 << 20);
    const auto before = registryText();

    // Both items are a few bytes now, so they unpack within the limit and the first file too large
    // to write is the registry.
    ASSERT_TRUE (writeZip (archive, {
                                        { "Plugins/Vardune.vst3/Contents/x86_64-linux/Vardune.so", "vardune 2"  },
                                        { "Mirel CAX.ens",                                         "ensemble 2" }
    }));
    outcome = runInstallChild ({ "install", "root=" + disk.getFullPathName(), "archive=" + archive.getFullPathName(),
                                 "id=vardune", "version=2.0.0", "entries=Plugins/Vardune.vst3>vst3|Mirel CAX.ens>reaktor",
                                 "fsize=1048576" });
    EXPECT_EQ (outcome.output, juce::String::fromUTF8 ("Impossible d'enregistrer l'installation."));
    expectVersion1Intact();
    // Compared as a plain condition, so that a mismatch does not print two texts of more than 1
    // MiB.
    EXPECT_TRUE (registryText() == before) << "the registry is unchanged";
    // Nothing to recover means that the failed install undid its own work and did not leave it to
    // the next start.
    EXPECT_TRUE (Installer (folders).recover().empty());
    // No dot file may remain beside the registry from the attempt to write it.
    EXPECT_TRUE (folders.registryFile.getParentDirectory().findChildFiles (juce::File::findFiles, false, ".*").isEmpty());
}

TEST_F (DiskFaultTest, AnArchiveLargerThanTheRoomLeftIsRefusedBeforeAnythingIsWritten)
{
    // A real small file system: a 4 MiB tmpfs for the plug-in folder.
    const auto small = sandbox.root().getChildFile ("small");
    ASSERT_TRUE (small.createDirectory());

    // Mounting takes privileges that many test environments lack, so a refusal skips the test
    // instead of failing it.
    if (::mount ("tmpfs", small.getFullPathName().toRawUTF8(), "tmpfs", 0, "size=4m") != 0)
        GTEST_SKIP() << "no permission to mount a tmpfs here";

    // Unmounts however the test is left, a failed ASSERT included. MNT_DETACH takes the mount out
    // of the tree even while something still has a file open on it.
    struct Unmount
    {
        juce::File f;
        ~Unmount() { ::umount2 (f.getFullPathName().toRawUTF8(), MNT_DETACH); }
    } unmount { small };
    // The VST3 folder itself is not created, so the empty listing below also shows that the
    // refusal came before any folder was made.
    folders.vst3Folder = small.getChildFile ("VST3");
    installer = std::make_unique<Installer> (folders);

    ASSERT_TRUE (writeZip (archive, {
                                        { "Plugins/Vardune.vst3/Contents/x86_64-linux/Vardune.so", bigContent (8 << 20) },
                                        { "Mirel CAX.ens",                                         "ensemble"           }
    },
                           9));
    // The archive would fit on the 4 MiB file system; its 8 MiB of content would not. The refusal
    // therefore has to come from the unpacked size.
    ASSERT_LT (archive.getSize(), 1 << 20) << "small archive, large content";

    EXPECT_EQ (installArchive ("vardune", "1.0.0", varduneEntries),
               Outcome::failed (juce::String::fromUTF8 ("Pas assez de place sur le disque pour installer ce produit. Rien n'a été installé.")));
    EXPECT_TRUE (listTree (small).isEmpty()) << listTree (small).joinIntoString (", ");
    EXPECT_FALSE (mirel().exists());
    EXPECT_FALSE (folders.registryFile.exists());

    // 1 << 40 is one TiB. The cast comes first because an int cannot be shifted that far.
    EXPECT_FALSE (installer->hasRoomToDownload ((juce::int64) 1 << 40));
    EXPECT_TRUE (installer->hasRoomToDownload (0)) << "no size announced: nothing to check";

    // What fits goes in.
    ASSERT_TRUE (writeZip (archive, {
                                        { "Plugins/Vardune.vst3/Contents/x86_64-linux/Vardune.so", bigContent (1 << 20) },
                                        { "Mirel CAX.ens",                                         "ensemble"           }
    }));
    EXPECT_EQ (installArchive ("vardune", "1.0.0", varduneEntries), Outcome::done());
    EXPECT_EQ (vardune().getChildFile ("Contents/x86_64-linux/Vardune.so").getSize(), 1 << 20);
    ASSERT_EQ (installer->uninstall ("vardune"), Outcome::done());
}

TEST_F (DiskFaultTest, AFolderBundleInstallsWhenTheDownloadFolderIsOnAnotherFileSystem)
{
    const juce::File shm ("/dev/shm");
    struct stat a {}, b {};

    // The device numbers are compared last, once both stat calls have filled them in. Equal
    // numbers mean one file system, where the test would show nothing.
    if (! shm.isDirectory() || ::stat ("/dev/shm", &a) != 0 || ::stat (sandbox.root().getFullPathName().toRawUTF8(), &b) != 0
        || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm";

    // The folder lies outside the sandbox, so it needs its own removal. The random name keeps runs
    // at the same time apart.
    struct Remove
    {
        juce::File f;
        ~Remove() { f.deleteRecursively(); }
    } remove {
        shm.getChildFile ("pellory-test-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()))
    };
    folders.downloadFolder = remove.f.getChildFile ("Downloads");
    installer = std::make_unique<Installer> (folders);
    ASSERT_TRUE (folders.downloadFolder.createDirectory());

    // The first round is a fresh install, the second an update that has to replace the folder. A
    // rename cannot cross file systems, so neither can rely on moving items straight out of the
    // download folder.
    for (const auto* version : { "1", "2" })
    {
        SCOPED_TRACE (version);
        const auto part = folders.downloadFolder.getChildFile ("vardune-" + juce::String (version) + ".part");
        ASSERT_TRUE (writeZip (part, {
                                         { "Plugins/Vardune.vst3/Contents/x86_64-linux/Vardune.so", "vardune " + juce::String (version)  },
                                         { "Plugins/Vardune.vst3/Contents/Resources/a.txt",         "a"                                  },
                                         { "Mirel CAX.ens",                                         "ensemble " + juce::String (version) }
        }));
        EXPECT_EQ (installer->installArchive ("vardune", version, part, sha256Of (part), toArray (varduneEntries), {}), Outcome::done());
        part.deleteFile();
        EXPECT_EQ (vardune().getChildFile ("Contents/x86_64-linux/Vardune.so").loadFileAsString(), "vardune " + juce::String (version));
        EXPECT_EQ (vardune().getChildFile ("Contents/Resources/a.txt").loadFileAsString(), "a");
        EXPECT_EQ (installer->getInstalledVersion ("vardune"), version);
        // The bundle, Contents, its two subfolders and one file in each make six, with no backup
        // or staged item beside them.
        EXPECT_EQ (listTree (folders.vst3Folder).size(), 6);
        // The test deleted the part itself, so whatever is listed here would have been left by the
        // installer.
        EXPECT_TRUE (listTree (folders.downloadFolder).isEmpty());
    }
}
#endif

} // namespace pellory
