/*
 * Covers the install of an archive that is already on disk, from the check of its description to
 * the registry record. The order of the stages shows in the steps reported: a bad description
 * reports none, a bad digest stops at the first, an unreadable archive at the second. Most failure
 * tests install version 1 first, or start from empty folders, and then require that state back,
 * whichever stage failed. Failures are provoked with real files: broken or hand-made archives,
 * names that are too long, plain files where folders belong and immutable flags.
 */
#include "support/InstallerFixture.h"
#include "text/Language.h"
#include "support/ImmutableFlag.h"

namespace pellory
{
namespace
{
// README.txt is in no entry list, so it shows that only described items are placed.
const std::vector<std::pair<juce::String, juce::String>> version1 {
    { "Plugins/Vardune.vst3/Contents/x86_64-linux/Vardune.so", "vardune 1"                    },
    { "Plugins/Vardune.vst3/Contents/Resources/VERSION.txt",   "1.0.0"                        },
    { "Mirel CAX.ens",                                         "ensemble 1"                   },
    { "README.txt",                                            "not described, not installed" },
};

// Has no VERSION.txt, which lets the update test tell a replaced folder from a merged one.
const std::vector<std::pair<juce::String, juce::String>> version2 {
    { "Plugins/Vardune.vst3/Contents/x86_64-linux/Vardune.so", "vardune 2"  },
    { "Mirel CAX.ens",                                         "ensemble 2" },
};

// The order matters: recorded paths follow it, and the first is what getFirstInstalledPath gives.
const Entries varduneEntries {
    { "Plugins/Vardune.vst3", "vst3"    },
    { "Mirel CAX.ens",        "reaktor" },
};
} // namespace

class InstallArchiveTest : public InstallerFixture
{
protected:
    juce::File vardune() const { return folders.vst3Folder.getChildFile ("Vardune.vst3"); }
    juce::File mirel() const { return folders.reaktorFolder.getChildFile ("Mirel CAX.ens"); }
    juce::String varduneLibrary() const
    {
        return vardune().getChildFile ("Contents/x86_64-linux/Vardune.so").loadFileAsString();
    }

    /** Version 1 installed and checked, so that failures can be seen to keep it. */
    void installVersion1()
    {
        // In Google Test a failed ASSERT leaves only the function it stands in, so the calling
        // test would still run on after a failure here.
        ASSERT_EQ (installFiles ("vardune", "1.0.0", version1, varduneEntries), Outcome::done());
        ASSERT_EQ (varduneLibrary(), "vardune 1");
    }

    /** Version 1 is in place exactly as installed, with no backup left beside it. */
    void expectVersion1Intact()
    {
        EXPECT_EQ (varduneLibrary(), "vardune 1");
        EXPECT_EQ (mirel().loadFileAsString(), "ensemble 1");
        // One string for the whole tree: a file too many, such as a backup, shows up just like one
        // that is missing.
        EXPECT_EQ (listTree (folders.vst3Folder).joinIntoString ("|"),
                   "Vardune.vst3|Vardune.vst3/Contents|Vardune.vst3/Contents/Resources|"
                   "Vardune.vst3/Contents/Resources/VERSION.txt|Vardune.vst3/Contents/x86_64-linux|"
                   "Vardune.vst3/Contents/x86_64-linux/Vardune.so");
        EXPECT_EQ (listTree (folders.reaktorFolder).joinIntoString ("|"), "Mirel CAX.ens");
        EXPECT_EQ (installer->getInstalledVersion ("vardune"), "1.0.0");
        EXPECT_TRUE (downloadLeftovers().isEmpty()) << downloadLeftovers().joinIntoString (", ");
    }
};

TEST_F (InstallArchiveTest, PlacesDescribedItemsRecordsThemAndCleansUp)
{
    ASSERT_EQ (installFiles ("vardune", "1.0.0", version1, varduneEntries), Outcome::done());

    EXPECT_EQ (varduneLibrary(), "vardune 1");
    EXPECT_EQ (mirel().loadFileAsString(), "ensemble 1");
    EXPECT_FALSE (folders.vst3Folder.getChildFile ("README.txt").exists());
    // "Plugins/Vardune.vst3" lands as Vardune.vst3 directly in the VST3 folder.
    EXPECT_FALSE (folders.vst3Folder.getChildFile ("Plugins").exists()) << "only the last path component is used";
    EXPECT_TRUE (downloadLeftovers().isEmpty()) << "extraction folder removed";

    // An ASSERT, because the loop below reads four elements and would run past the end of a
    // shorter list.
    ASSERT_EQ (steps.size(), 4u);
    const Step expected[] = {
        { 0.82, utf8 ("Vérification") },
        { 0.88, "Extraction"          },
        { 0.94, "Installation"        },
        { 1.0,  utf8 ("Terminé")      }
    };

    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_DOUBLE_EQ (steps[i].fraction, expected[i].fraction);
        EXPECT_EQ (steps[i].text, expected[i].text);
    }

    EXPECT_EQ (installer->getInstalledVersion ("vardune"), "1.0.0");
    EXPECT_EQ (recordedPaths ("vardune"),
               juce::StringArray (vardune().getFullPathName(), mirel().getFullPathName()));
    EXPECT_EQ (installer->getFirstInstalledPath ("vardune"), vardune());
}

TEST_F (InstallArchiveTest, UpdateReplacesItemsAndKeepsTheRecordInItsPlace)
{
    installVersion1();
    // A second product, recorded after vardune. If an update removed its record and appended a new
    // one, the order of ids would turn around.
    ASSERT_EQ (installFiles ("orlune", "2.1", {
                                                  { "Orlune.ens", "o" }
    },
                             { { "Orlune.ens", "reaktor" } }),
               Outcome::done());

    // A stale backup from an interrupted run must not stop the update.
    folders.vst3Folder.getChildFile ("Vardune.vst3.qvzold").getChildFile ("stale").create();

    ASSERT_EQ (installFiles ("vardune", "1.1.0", version2, varduneEntries), Outcome::done());

    EXPECT_EQ (varduneLibrary(), "vardune 2");
    // VERSION.txt came with version 1 alone; a merge would have left it here.
    EXPECT_FALSE (vardune().getChildFile ("Contents/Resources/VERSION.txt").exists())
        << "the old item is replaced whole, not merged";
    EXPECT_EQ (mirel().loadFileAsString(), "ensemble 2");
    EXPECT_EQ (listTree (folders.vst3Folder).indexOf ("Vardune.vst3.qvzold"), -1);
    EXPECT_EQ (listTree (folders.reaktorFolder).joinIntoString ("|"), "Mirel CAX.ens|Orlune.ens");
    EXPECT_EQ (registryIds(), juce::StringArray ("vardune", "orlune")) << "an update keeps its place";
    EXPECT_EQ (installer->getInstalledVersion ("vardune"), "1.1.0");
    EXPECT_EQ (installer->getInstalledVersion ("orlune"), "2.1");
}

TEST_F (InstallArchiveTest, UpperCaseDigestMatches)
{
    ASSERT_TRUE (writeZip (archive, version1));
    // Hex digits may come in either case, so the comparison must not depend on it.
    EXPECT_EQ (installArchive ("vardune", "1.0.0", varduneEntries, sha256Of (archive).toUpperCase()), Outcome::done());
    EXPECT_EQ (varduneLibrary(), "vardune 1");
}

TEST_F (InstallArchiveTest, EmptyInstallListIsRecordedWithNoPaths)
{
    // A product with nothing to place is still a valid install: it gets a version and an empty
    // list of paths, and no destination folder is created for it.
    ASSERT_EQ (installFiles ("sorel-verb", "0.9", version1, {}), Outcome::done());
    EXPECT_EQ (installer->getInstalledVersion ("sorel-verb"), "0.9");
    EXPECT_TRUE (recordedPaths ("sorel-verb").isEmpty());
    EXPECT_TRUE (registryText().contains ("\"paths\": []"));
    EXPECT_FALSE (folders.vst3Folder.exists());
}

TEST_F (InstallArchiveTest, InvalidDescriptionTouchesNothing)
{
    struct Case
    {
        const char* name;
        Entries entries;
    };
    // Paths are judged by their text. Two dots are refused even inside a name, where they climb
    // nowhere. Two entries clash when their last components and kinds agree, as
    // "Plugins/Vardune.vst3" and "Vardune.vst3" do. Kinds must match in case, while the hub's own
    // suffixes are refused in capitals too. A good first entry does not help a bad second one,
    // since the whole list is checked before work starts.
    const Case cases[] = {
        { "climbs out",                         { { "../Vardune.vst3", "vst3" } }                                  },
        { "two dots inside a name",             { { "Plugins/a..b.vst3", "vst3" } }                                },
        { "colon",                              { { "C:Vardune.vst3", "vst3" } }                                   },
        { "backslash",                          { { "Plugins\\Vardune.vst3", "vst3" } }                            },
        { "leading slash",                      { { "/Vardune.vst3", "vst3" } }                                    },
        { "leading backslash",                  { { "\\Vardune.vst3", "vst3" } }                                   },
        { "empty path",                         { { "", "vst3" } }                                                 },
        { "kind au has no folder here",         { { "Plugins/Vardune.vst3", "au" } }                               },
        { "kind in capitals",                   { { "Plugins/Vardune.vst3", "VST3" } }                             },
        { "unknown kind",                       { { "Plugins/Vardune.vst3", "clap" } }                             },
        { "item named after the folder itself", { { "Plugins/.", "vst3" } }                                        },
        { "two entries on one target",          { { "Plugins/Vardune.vst3", "vst3" }, { "Vardune.vst3", "vst3" } } },
        { "bad entry after a good one",         { { "Mirel CAX.ens", "reaktor" }, { "../x", "vst3" } }             },
        { "the hub's backup suffix",            { { "Plugins/Vardune.vst3.qvzold", "vst3" } }                      },
        { "the hub's staging suffix",           { { "Mirel CAX.ens.qvznew", "reaktor" } }                          },
        { "a suffix in capitals",               { { "Mirel CAX.ens.QVZOLD", "reaktor" } }                          },
    };

    ASSERT_TRUE (writeZip (archive, version1));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The digest is invalid as well, yet the answer names the description, which shows which
        // check comes first.
        EXPECT_EQ (installArchive ("vardune", "1.0.0", c.entries, "not even a digest"),
                   Outcome::failed ("Description d'installation invalide."));
        EXPECT_TRUE (steps.empty()) << "refused before the checksum";
        // No version was installed here, so the disk folder must not even have been created.
        EXPECT_FALSE (disk.exists()) << listTree (disk).joinIntoString (", ");
    }
}

TEST_F (InstallArchiveTest, ArchiveThatFailsVerificationInstallsNothing)
{
    installVersion1();
    const auto corrupted = utf8 ("Le fichier est corrompu (somme de contrôle différente). Rien n'a été installé.");

    struct Case
    {
        const char* name;
        bool archiveExists;
        juce::String digest;
    };
    // Two strings of the right length that cannot match, one of them not hex at all, and a file
    // that is gone. They share one message.
    const Case cases[] = {
        { "other digest", true, juce::String::repeatedString ("ab", 32) },
        { "64 characters that are not hex", true, juce::String::repeatedString ("zz", 32) },
        { "archive missing", false, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (writeZip (archive, version2));
        // Taken before the archive is deleted, so in the last case the digest is right and only
        // the file is missing.
        const auto digest = c.digest.isNotEmpty() ? c.digest : sha256Of (archive);

        if (! c.archiveExists)
            archive.deleteFile();

        EXPECT_EQ (installArchive ("vardune", "1.1.0", varduneEntries, digest), Outcome::failed (corrupted));
        // Verification was reported and extraction was not, so the archive was not opened for
        // unpacking.
        ASSERT_EQ (steps.size(), 1u);
        EXPECT_EQ (steps[0].text, utf8 ("Vérification"));
        expectVersion1Intact();
    }
}

TEST_F (InstallArchiveTest, ArchiveThatCannotBeUnpackedInstallsNothing)
{
    installVersion1();

    struct Case
    {
        const char* name;
        std::function<bool()> write;
    };
    // "Plugins/../../escaped.txt" goes down one folder and up two, so it ends one level above the
    // unpacking root. In the last case "Plugins" is already a file when an entry needs it as a
    // folder. The lambdas write the archive when the loop calls them, so the cases can share one
    // file.
    const Case cases[] = {
        { "empty file",                  [&] { return archive.replaceWithText (""); }                                                                             },
        { "not a zip",                   [&] { return archive.replaceWithText (juce::String::repeatedString ("garbage ", 100)); }                                 },
        { "zip without entries",         [&] { return writeZip (archive, {}); }                                                                                   },
        { "entry climbing out",          [&] { return writeRawZip (archive, { rawFile ("Mirel CAX.ens", "x"),
                                                                     rawFile ("../escaped.txt", "x") }); }                         },
        { "deeper entry climbing out",   [&] { return writeRawZip (archive, { rawFile ("Plugins/../../escaped.txt", "x") }); }                                    },
        { "absolute entry",              [&] { return writeRawZip (archive, { rawFile (sandbox.root().getChildFile ("escaped.txt").getFullPathName(), "x") }); }  },
        { "file where a folder must go", [&] { return writeRawZip (archive, { rawFile ("Plugins", "x"),
                                                                              rawFile ("Plugins/Vardune.vst3", "x") }); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (c.write());
        EXPECT_EQ (installArchive ("vardune", "1.1.0", varduneEntries), Outcome::failed (utf8 ("L'archive est illisible.")));
        // The digest matched and extraction had begun, so these are refused for their content and
        // not for their checksum.
        ASSERT_EQ (steps.size(), 2u);
        EXPECT_EQ (steps[1].text, "Extraction");
        // Both places an escaped entry could plausibly reach are checked, since the entries climb
        // by different amounts or name a full path.
        EXPECT_FALSE (sandbox.root().getChildFile ("escaped.txt").exists());
        EXPECT_FALSE (disk.getChildFile ("escaped.txt").exists());
        expectVersion1Intact();
    }
}

TEST_F (InstallArchiveTest, ArchivesWithLinksAreRefusedBeforeAnythingIsWritten)
{
    const auto outside = sandbox.root().getChildFile ("outside");
    ASSERT_TRUE (outside.createDirectory());
    // Not created, so a link to it dangles, and a file written through that link would appear in
    // the outside folder.
    const auto planted = outside.getChildFile ("planted.txt");

    struct Case
    {
        const char* name;
        std::vector<RawZipEntry> entries;
    };
    // The last two put a plain file first and the link or pipe second. As no target folder may
    // exist afterwards, the entries have to be examined before the first is written.
    const Case cases[] = {
        // A dangling link, then a file of the same name: JUCE would write through the link.
        { "file through a dangling link", { rawLink ("Mirel CAX.ens", planted.getFullPathName()), rawFile ("Mirel CAX.ens", "written through the link") } },
        // A link to a folder, then a folder entry below it: JUCE would create it outside.
        { "folder through a link",        { rawLink ("Plugins", outside.getFullPathName()), rawFolder ("Plugins/made-outside/") }                         },
        { "relative link",                { rawLink ("Mirel CAX.ens", "../../outside/planted.txt"), rawFile ("Mirel CAX.ens", "x") }                      },
        { "link alone",                   { rawFile ("Plugins/Vardune.vst3/x", "x"), rawLink ("Mirel CAX.ens", "/etc/hostname") }                         },
        { "named pipe",                   { rawFile ("Plugins/Vardune.vst3/x", "x"), { "Mirel CAX.ens", {}, zipFifoMode } }                               },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (writeRawZip (archive, c.entries));
        EXPECT_EQ (installArchive ("vardune", "1.0.0", varduneEntries), Outcome::failed (utf8 ("L'archive est illisible.")));
        // A write or a new folder that followed a link would show here.
        EXPECT_TRUE (listTree (outside).isEmpty()) << listTree (outside).joinIntoString (", ");
        EXPECT_FALSE (folders.vst3Folder.exists());
        EXPECT_FALSE (folders.reaktorFolder.exists());
        EXPECT_TRUE (downloadLeftovers().isEmpty()) << downloadLeftovers().joinIntoString (", ");
        EXPECT_FALSE (folders.registryFile.exists());
    }
}

TEST_F (InstallArchiveTest, HandMadeArchiveWithPlainEntriesInstalls)
{
    // The same writer as the hostile cases, so their refusal is down to the links alone.
    ASSERT_TRUE (writeRawZip (archive, {
                                           rawFolder ("Plugins/"),
                                           rawFolder ("Plugins/Vardune.vst3/"),
                                           rawFile ("Plugins/Vardune.vst3/Contents/x86_64-linux/Vardune.so", "raw"),
                                           { "Mirel CAX.ens", juce::MemoryBlock ("e", 1), 0 }
    }));
    EXPECT_EQ (installArchive ("vardune", "1.0.0", varduneEntries), Outcome::done());
    EXPECT_EQ (varduneLibrary(), "raw");
    EXPECT_EQ (mirel().loadFileAsString(), "e");
}

// The archive holds the first described item but not the second, so the install fails with one
// good item already dealt with.
TEST_F (InstallArchiveTest, MissingItemRollsBackEarlierItems)
{
    installVersion1();
    ASSERT_TRUE (writeZip (archive, {
                                        { "Mirel CAX.ens", "ensemble 2" }
    }));

    // In the opposite order to varduneEntries. The recorded paths checked below keep version 1's
    // order, so the failed attempt did not touch the record.
    const Entries entries {
        { "Mirel CAX.ens",        "reaktor" },
        { "Plugins/Vardune.vst3", "vst3"    }
    };
    EXPECT_EQ (installArchive ("vardune", "1.1.0", entries),
               Outcome::failed (utf8 ("L'archive ne contient pas « Plugins/Vardune.vst3 ».")));
    expectVersion1Intact();
    EXPECT_EQ (recordedPaths ("vardune"),
               juce::StringArray (vardune().getFullPathName(), mirel().getFullPathName()));
}

TEST_F (InstallArchiveTest, ItemThatCannotBeMovedAsideRollsBack)
{
    // The backup name "<name>.qvzold" is longer than a file name may be, so the rename fails.
    const auto longName = juce::String::repeatedString ("n", 250) + ".ens";
    ASSERT_TRUE (folders.reaktorFolder.getChildFile (longName).create());
    installVersion1();
    ASSERT_TRUE (writeZip (archive, {
                                        { "Plugins/Vardune.vst3/Contents/x86_64-linux/Vardune.so", "vardune 2" },
                                        { longName,                                                "new"       }
    }));

    // The plug-in comes first, so it may already have been replaced when the second item fails and
    // has to come back from its backup.
    const Entries entries {
        { "Plugins/Vardune.vst3", "vst3"    },
        { longName,               "reaktor" }
    };
    // The message names the item that could not be moved aside, not the one that had gone well
    // before it.
    EXPECT_EQ (installArchive ("vardune", "1.1.0", entries),
               Outcome::failed (utf8 ("Impossible de remplacer « ") + longName + utf8 (" » (droits insuffisants ?).")));

    EXPECT_EQ (varduneLibrary(), "vardune 1");
    // The existing file was created empty and the archive's has three bytes, so size 0 tells the
    // old from the new.
    EXPECT_EQ (folders.reaktorFolder.getChildFile (longName).getSize(), 0) << "the item stays untouched";
    EXPECT_EQ (listTree (folders.vst3Folder).indexOf ("Vardune.vst3.qvzold"), -1);
    EXPECT_EQ (installer->getInstalledVersion ("vardune"), "1.0.0");
    EXPECT_TRUE (downloadLeftovers().isEmpty());
}

TEST_F (InstallArchiveTest, ItemThatCannotBeMovedInIsPutBack)
{
    installVersion1();
    ASSERT_TRUE (writeZip (archive, {
                                        { "Mirel CAX.ens",                                         "ensemble 2" },
                                        { "Plugins/Vardune.vst3/Contents/x86_64-linux/Vardune.so", "vardune 2"  }
    }));

    // Once unpacked beside its target, the new item is made immutable: it cannot be renamed.
    std::unique_ptr<ImmutableFlag> pin;
    auto progress = [&] (double fraction, const juce::String&) {
        // 0.94 is the fraction reported with the "Installation" step. The staged folders lie
        // beside their targets by then, with a dot in front and ".qvznew" behind.
        if (fraction == 0.94)
            for (const auto& staged : folders.vst3Folder.findChildFiles (juce::File::findDirectories, false, ".*.qvznew"))
                pin = std::make_unique<ImmutableFlag> (staged);
    };

    const Entries entries {
        { "Mirel CAX.ens",        "reaktor" },
        { "Plugins/Vardune.vst3", "vst3"    }
    };
    const auto result = installArchive ("vardune", "1.1.0", entries, {}, progress);

    // Looked at after the install, since the flag is set from inside it. A null pin means that no
    // staged folder was found, an unset one that the file system refused the flag.
    if (pin == nullptr || ! pin->isSet())
        GTEST_SKIP() << "no immutable flag on this file system";

    // The flag has to go first: an immutable folder can be neither emptied nor removed.
    pin->clear();
    // The pinned item could not be removed with the rest; that part is the test's doing.
    for (const auto& staged : folders.vst3Folder.findChildFiles (juce::File::findDirectories, false, ".*.qvznew"))
        staged.deleteRecursively();

    EXPECT_EQ (result, Outcome::failed (utf8 ("Impossible d'installer « Vardune.vst3 » dans ")
                                        + folders.vst3Folder.getFullPathName() + "."));
    // The ensemble stood first in the list, so it had its turn before the pinned plug-in failed
    // and must show version 1 again.
    expectVersion1Intact();
}

TEST_F (InstallArchiveTest, ItemThatCannotBeMovedInForLackOfAFolder)
{
    // A plain file stands where the destination folder must be created.
    ASSERT_TRUE (folders.vst3Folder.create() && folders.vst3Folder.replaceWithText ("in the way"));
    ASSERT_TRUE (writeZip (archive, version1));

    // The ensemble goes first because its folder can be created; the plug-in then fails on the
    // plain file and forces the undo.
    const Entries entries {
        { "Mirel CAX.ens",        "reaktor" },
        { "Plugins/Vardune.vst3", "vst3"    }
    };
    EXPECT_EQ (installArchive ("vardune", "1.0.0", entries),
               Outcome::failed (utf8 ("Impossible d'installer « Vardune.vst3 » dans ") + folders.vst3Folder.getFullPathName() + "."));
    EXPECT_FALSE (mirel().exists()) << "the earlier item is rolled back";
    // The file in the way belongs to the user as far as the installer can tell, so it must be
    // neither replaced nor removed.
    EXPECT_EQ (folders.vst3Folder.loadFileAsString(), "in the way");
    EXPECT_FALSE (folders.registryFile.exists());
    EXPECT_TRUE (downloadLeftovers().isEmpty());
}

TEST_F (InstallArchiveTest, RegistryThatCannotBeWrittenRollsEverythingBack)
{
    // A fresh install whose registry folder is a plain file.
    const auto hub = folders.registryFile.getParentDirectory();
    // Only the parent is made as a folder; the registry's own folder is then taken by a file, so
    // nothing can be created below it.
    ASSERT_TRUE (hub.getParentDirectory().createDirectory());
    ASSERT_TRUE (hub.replaceWithText ("not a folder"));
    ASSERT_TRUE (writeZip (archive, version1));

    EXPECT_EQ (installArchive ("vardune", "1.0.0", varduneEntries), Outcome::failed (utf8 ("Impossible d'enregistrer l'installation.")));
    // There was no earlier version, so undoing means that both targets are gone, not that
    // something was put back.
    EXPECT_FALSE (vardune().exists());
    EXPECT_FALSE (mirel().exists());
    EXPECT_TRUE (downloadLeftovers().isEmpty());
    ASSERT_TRUE (hub.deleteFile());
}

TEST_F (InstallArchiveTest, RegistryThatCannotBeWrittenKeepsTheOldVersionAndRecord)
{
    installVersion1();
    // Kept as text, so that the comparison below covers the whole registry and not just vardune's
    // version.
    const auto before = registryText();
    // Set after version 1 went in, as that install needs the folder too. In an immutable folder no
    // file can be created, renamed or removed.
    ImmutableFlag pin (folders.registryFile.getParentDirectory());

    if (! pin.isSet())
        GTEST_SKIP() << "no immutable flag on this file system";

    ASSERT_TRUE (writeZip (archive, version2));
    EXPECT_EQ (installArchive ("vardune", "1.1.0", varduneEntries), Outcome::failed (utf8 ("Impossible d'enregistrer l'installation.")));
    // Released before the checks, so that the folder is back to normal whatever they find.
    pin.clear();

    expectVersion1Intact();
    EXPECT_EQ (registryText(), before);
}

TEST_F (InstallArchiveTest, StepAndFailureTextsFollowTheInterfaceLanguage)
{
    // The mappings are global to the process, so the destructor takes them out again on each way
    // out of the test; later tests expect the French texts. JUCE takes ownership of the object
    // passed in, which is why it is not deleted here.
    struct EnglishMappings
    {
        EnglishMappings() { juce::LocalisedStrings::setCurrentMappings (new juce::LocalisedStrings (buildTranslationText (1), false)); }
        ~EnglishMappings() { juce::LocalisedStrings::setCurrentMappings (nullptr); }
    } english;

    installVersion1();

    struct Case
    {
        const char* name;
        // Run inside the loop, so each case prepares its archive just before its own install. The
        // first uses what installVersion1 left, and the last needs no valid archive because the
        // description is refused first.
        std::function<Outcome()> run;
        juce::String text;
    };
    const Case cases[] = {
        { "digest differs",      [&] { return installArchive ("vardune", "2", varduneEntries, juce::String::repeatedString ("0", 64)); },
         "The file is corrupted (checksum mismatch). Nothing was installed."     },
        { "missing item",        [&] { writeZip (archive, { { "Other", "x" } }); return installArchive ("vardune", "2", { { "Plugins/Vardune.vst3", "vst3" } }); },
         utf8 ("The archive does not contain \u201cPlugins/Vardune.vst3\u201d.") },
        { "unreadable archive",  [&] { archive.replaceWithText ("x"); return installArchive ("vardune", "2", varduneEntries); },
         "The archive cannot be read."                                           },
        { "invalid description", [&] { return installArchive ("vardune", "2", {
                                                                                  { "../x", "vst3" } }); },
         "Invalid installation description."                                                },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (c.run(), Outcome::failed (c.text));
    }

    // After the failures a good install still goes through, and its four step texts are the
    // translated forms of those in the first test.
    ASSERT_TRUE (writeZip (archive, version2));
    EXPECT_EQ (installArchive ("vardune", "2", varduneEntries), Outcome::done());
    ASSERT_EQ (steps.size(), 4u);
    EXPECT_EQ (steps[0].text, "Verifying");
    EXPECT_EQ (steps[1].text, "Extracting");
    EXPECT_EQ (steps[2].text, "Installing");
    EXPECT_EQ (steps[3].text, "Done");
    // An id without a record gives a failure in the current language, not a silent success.
    EXPECT_EQ (installer->uninstall ("nothing"), Outcome::failed ("This product was not installed by Pellory."));
}

} // namespace pellory
