/*
 * Interrupts installations of a two-item product at named steps and checks that recovery leaves
 * either the old state or the new one, never a blend. The first three tests prepare the fixture's
 * folders, leave a killed, imitated or still running job in them, then construct a new Installer
 * on the same folders and call recover() before judging the result. productState() condenses
 * registry and disk into one word, and leftovers() names files that should be gone. The last test
 * has no interruption and lets two processes add records to one registry at the same time.
 */
#include "support/InstallerFixture.h"
#include "support/ChildProcessRun.h"
#include <future>
#include <iostream>
#include <thread>

#if ! JUCE_WINDOWS
namespace pellory
{
namespace
{
const std::vector<std::pair<juce::String, juce::String>> version1 {
    { "Plugins/Vardune.vst3/Contents/x86_64-linux/Vardune.so", "vardune 1"  },
    { "Plugins/Vardune.vst3/Contents/Resources/VERSION.txt",   "1.0.0"      },
    { "Mirel CAX.ens",                                         "ensemble 1" },
};

// VERSION.txt is absent here, so an update that copied new files over the old bundle instead of
// replacing it would leave that file behind, and productState() would not answer "2".
const std::vector<std::pair<juce::String, juce::String>> version2 {
    { "Plugins/Vardune.vst3/Contents/x86_64-linux/Vardune.so", "vardune 2"  },
    { "Mirel CAX.ens",                                         "ensemble 2" },
};

const Entries varduneEntries {
    { "Plugins/Vardune.vst3", "vst3"    },
    { "Mirel CAX.ens",        "reaktor" }
};
// The entries of varduneEntries in the child's text form, path>kind joined by |. Both must change
// together: the parent installs version 1 from the one, and the child installs version 2 from the
// other.
const char* entriesArgument = "entries=Plugins/Vardune.vst3>vst3|Mirel CAX.ens>reaktor";
} // namespace

/** Installs in a child process that is killed at a chosen step, then checks what a new hub core
    on the same folders makes of it. */
class InstallCrashTest : public InstallerFixture
{
protected:
    juce::File vardune() const { return folders.vst3Folder.getChildFile ("Vardune.vst3"); }
    juce::File mirel() const { return folders.reaktorFolder.getChildFile ("Mirel CAX.ens"); }
    // Written once and then used by every case of the kill test, which deletes disk before each of
    // them, so it has to lie outside that folder.
    juce::File archive2 = sandbox.root().getChildFile ("v2.zip");

    // archive2 must be written before the call. An empty stop adds no stop argument and lets the
    // child run to its end.
    ChildOutcome installInChild (const juce::String& stop, const juce::String& extra = {})
    {
        juce::StringArray args { "install", "root=" + disk.getFullPathName(), "archive=" + archive2.getFullPathName(),
                                 "id=vardune", "version=2.0.0", entriesArgument };

        if (stop.isNotEmpty())
            args.add ("stop=" + stop);

        if (extra.isNotEmpty())
            args.add (extra);

        return runInstallChild (args);
    }

    /** The product as it is on disk and in the registry: "1", "2", or what is wrong. */
    juce::String productState (const Installer& core) const
    {
        const auto version = core.getInstalledVersion ("vardune");
        const auto library = vardune().getChildFile ("Contents/x86_64-linux/Vardune.so").loadFileAsString();
        const auto ensemble = mirel().loadFileAsString();
        const bool hasVersionFile = vardune().getChildFile ("Contents/Resources/VERSION.txt").exists();

        // All four facts have to agree. With version 2.0.0 recorded but "ensemble 1" still on
        // disk, neither this test nor the next one matches, and the result is the "mixed" text.
        if (version == "1.0.0" && library == "vardune 1" && ensemble == "ensemble 1" && hasVersionFile)
            return "1";

        if (version == "2.0.0" && library == "vardune 2" && ensemble == "ensemble 2" && ! hasVersionFile)
            return "2";

        // Looks at the items themselves and not at files inside them, so even an empty
        // Vardune.vst3 folder left by an undone first install prevents "none".
        if (version.isEmpty() && ! vardune().exists() && ! mirel().exists())
            return "none";

        return "mixed: recorded " + version + ", library " + library + ", ensemble " + ensemble;
    }

    /** Everything in the hub's folders that is neither an installed item nor the registry. */
    juce::StringArray leftovers() const
    {
        juce::StringArray found;

        for (const auto& name : listTree (folders.vst3Folder))
            if (! name.startsWith ("Vardune.vst3"))
                found.add ("VST3/" + name);

        // The ensemble is a single file, so the exact name is compared and a backup such as "Mirel
        // CAX.ens.qvzold" is reported.
        for (const auto& name : listTree (folders.reaktorFolder))
            if (name != "Mirel CAX.ens")
                found.add ("Ensembles/" + name);

        // No name is accepted here: after a finished or undone job the download folder has to be
        // empty.
        for (const auto& name : listTree (folders.downloadFolder))
            found.add ("Downloads/" + name);

        // A product's list of placed files stays with it; a staged one is a leftover.
        for (const auto& name : listTree (folders.registryFile.getParentDirectory()))
            if (name != "installed.json" && ! name.startsWith ("locks") && name != "manifests"
                && ! (name.startsWith ("manifests/") && name.endsWith (".json")))
                found.add ("Hub/" + name);

        return found;
    }
};

TEST_F (InstallCrashTest, KilledAtEachStepEndsWhollyOldOrWhollyNew)
{
    ASSERT_TRUE (writeZip (archive2, version2));

    struct Case
    {
        const char* step;
        bool updating;
        const char* expected;
    };
    // The outcome turns between "placed-1" and "registry-temp". Killed at "placed-1", an update
    // still has to go back to "1" although both items have been handled; from "registry-temp" on
    // it has to end as "2". A first install turns at the same point, with "none" as its old state.
    const Case cases[] = {
        { "downloaded",    true,  "1"    },
        { "journal",       true,  "1"    },
        { "unpacked",      true,  "1"    },
        { "aside-0",       true,  "1"    },
        { "placed-0",      true,  "1"    },
        { "aside-1",       true,  "1"    },
        { "placed-1",      true,  "1"    },
        { "registry-temp", true,  "2"    },
        { "registry",      true,  "2"    },
        { "manifest",      true,  "2"    },
        { "done",          true,  "2"    },
        { "",              true,  "2"    },
        { "downloaded",    false, "none" },
        { "unpacked",      false, "none" },
        { "placed-0",      false, "none" },
        { "placed-1",      false, "none" },
        { "registry-temp", false, "2"    },
        { "registry",      false, "2"    },
        { "manifest",      false, "2"    },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.step) + (c.updating ? " (update)" : " (first install)"));
        // Each case starts from nothing, so no journal, lock or record of the previous case can
        // influence it. A failed ASSERT leaves the whole test, not just this case.
        ASSERT_TRUE (disk.deleteRecursively());

        if (c.updating)
        {
            ASSERT_EQ (installFiles ("vardune", "1.0.0", version1, varduneEntries), Outcome::done());
            ASSERT_EQ (productState (*installer), "1");
        }

        const auto outcome = installInChild (c.step);

        // Requiring SIGKILL also guards the table: a misspelt step would never be reached, the
        // child would finish normally, and the case would fail here instead of testing nothing.
        // SIGKILL cannot be caught, so the child gets no chance to tidy up.
        if (juce::String (c.step).isEmpty())
            EXPECT_EQ (outcome.output, "ok");
        else
            EXPECT_EQ (outcome.signal, SIGKILL) << outcome.output;

        // Shares nothing with the killed child except the folders, so whatever recovery needs to
        // know must have been on disk at the moment of the kill.
        const Installer next (folders);
        EXPECT_TRUE (next.recover().empty());
        EXPECT_EQ (productState (next), c.expected);
        EXPECT_TRUE (leftovers().isEmpty()) << leftovers().joinIntoString (", ");

        // The list of placed files agrees with the record: it is there, and the disk matches it.
        const auto health = next.checkInstalledProducts();
        const auto manifest = InstallManifest::read (next.manifestFileOf ("vardune"));

        if (juce::String (c.expected) == "none")
        {
            // The disk was emptied for this case and vardune is the only product, so no product at
            // all may be listed.
            EXPECT_TRUE (health.empty());
        }
        else
        {
            // Asserted, not expected, because at() below throws when the key is missing. The
            // manifest is likewise asserted before it is dereferenced.
            ASSERT_EQ (health.count ("vardune"), 1u);
            EXPECT_TRUE (health.at ("vardune").hasManifest);
            EXPECT_FALSE (health.at ("vardune").isDamaged());
            ASSERT_TRUE (manifest.has_value());
            EXPECT_EQ (manifest->version, next.getInstalledVersion ("vardune"));
        }

        // The product works as usual afterwards: an update over it and a removal.
        ASSERT_TRUE (writeZip (archive, version1));
        // Depending on the case this goes over 2.0.0, over 1.0.0 or onto an empty disk, so
        // installArchive() must also accept a version that is older or equal.
        EXPECT_EQ (next.installArchive ("vardune", "1.0.0", archive, sha256Of (archive), toArray (varduneEntries), {}), Outcome::done());
        EXPECT_EQ (productState (next), "1");
        EXPECT_EQ (next.uninstall ("vardune"), Outcome::done());
        EXPECT_EQ (productState (next), "none");
        EXPECT_FALSE (next.manifestFileOf ("vardune").exists());
    }
}

// Imitates the remains by hand, without a journal, so recover() has only file names and the
// presence of the real item to go by.
TEST_F (InstallCrashTest, LeftoversOfEarlierRunsAreRemovedOrPutBack)
{
    ASSERT_EQ (installFiles ("vardune", "1.0.0", version1, varduneEntries), Outcome::done());
    ASSERT_EQ (installFiles ("orlune", "1", {
                                                { "Orlune.ens", "o" }
    },
                             { { "Orlune.ens", "reaktor" } }),
               Outcome::done());

    // What a run without a journal could leave: an old item only as its backup, a stale backup
    // beside a sound item, a half-unpacked item, a download, an unpacked folder and a
    // registry temporary file.
    ASSERT_TRUE (mirel().moveFileTo (folders.reaktorFolder.getChildFile ("Mirel CAX.ens.qvzold")));
    // Orlune.ens itself is still there, so this backup has to be dropped. Mirel CAX.ens exists
    // only as its backup, so that one has to be moved back.
    ASSERT_TRUE (folders.reaktorFolder.getChildFile ("Orlune.ens.qvzold").replaceWithText ("stale"));
    // create() also makes the missing parent folders, so this one call leaves a nested,
    // half-filled bundle.
    ASSERT_TRUE (folders.vst3Folder.getChildFile (".Vardune.vst3.qvznew/Contents/half").create());
    ASSERT_TRUE (folders.downloadFolder.getChildFile ("vardune-2.0.0.part").create());
    ASSERT_TRUE (folders.downloadFolder.getChildFile ("vardune-3f2a/Plugins/x").create());
    const auto hub = folders.registryFile.getParentDirectory();
    // Two forms of the temporary name, with and without a middle part. The lone brace is
    // incomplete JSON and could not serve as a registry.
    ASSERT_TRUE (hub.getChildFile (".installed.json.5e1f.tmp").replaceWithText ("{"));
    ASSERT_TRUE (hub.getChildFile (".installed.json.tmp").replaceWithText ("{"));
    // Not ours: a file a user keeps beside the plug-ins stays.
    ASSERT_TRUE (folders.vst3Folder.getChildFile ("notes.qvznew").create());
    // This name has the ending of a staged item but not its leading dot, so recovery may not
    // delete by the ending alone.
    ASSERT_TRUE (folders.vst3Folder.getChildFile ("notes.qvznew").replaceWithText ("mine"));

    const Installer next (folders);
    EXPECT_TRUE (next.recover().empty());

    EXPECT_EQ (productState (next), "1") << "the backup is back in its place";
    // "stale" here would mean that the old backup had been put over the sound item.
    EXPECT_EQ (folders.reaktorFolder.getChildFile ("Orlune.ens").loadFileAsString(), "o");
    EXPECT_EQ (listTree (folders.reaktorFolder), juce::StringArray ("Mirel CAX.ens", "Orlune.ens"));
    EXPECT_EQ (listTree (folders.vst3Folder).indexOf (".Vardune.vst3.qvznew"), -1);
    EXPECT_TRUE (folders.vst3Folder.getChildFile ("notes.qvznew").existsAsFile());
    EXPECT_TRUE (listTree (folders.downloadFolder).isEmpty());
    EXPECT_FALSE (hub.getChildFile (".installed.json.5e1f.tmp").exists());
    EXPECT_FALSE (hub.getChildFile (".installed.json.tmp").exists());
}

TEST_F (InstallCrashTest, AJobRunningInAnotherHubIsLeftAlone)
{
    ASSERT_EQ (installFiles ("vardune", "1.0.0", version1, varduneEntries), Outcome::done());
    ASSERT_TRUE (writeZip (archive2, version2));

    // The other hub has moved the first old item aside and holds the product: its journal, its
    // backup and its download are not leftovers.
    std::promise<void> reached, release;
    auto released = release.get_future().share();
    Installer other (folders);
    // Stops the job inside installArchive() at "aside-0": it reports that it got there, then waits
    // until the test releases it.
    other.onStep = [&] (const juce::String& step) {
        if (step == "aside-0")
        {
            reached.set_value();
            released.wait();
        }
    };

    // The previous test expects a file of this very name to be deleted. Here it has to stay,
    // because the product is held by a running job.
    const auto part = folders.downloadFolder.getChildFile ("vardune-2.0.0.part");
    ASSERT_TRUE (folders.downloadFolder.createDirectory());
    ASSERT_TRUE (archive2.copyFileTo (part));
    std::thread job ([&] { EXPECT_EQ (other.installArchive ("vardune", "2.0.0", part, sha256Of (part), toArray (varduneEntries), {}), Outcome::done()); });
    // Without this wait the checks below could run before the backup exists.
    reached.get_future().wait();

    const Installer starting (folders);
    // Up to join() only EXPECT is used: a failing ASSERT would return while the thread is still
    // joinable, and destroying it would end the program.
    EXPECT_TRUE (starting.recover().empty());
    EXPECT_TRUE (part.existsAsFile());
    EXPECT_TRUE (folders.vst3Folder.getChildFile ("Vardune.vst3.qvzold").isDirectory());
    // The refusal has to come at once. A call that waited for the other job would never return, as
    // the release follows only afterwards.
    EXPECT_EQ (starting.uninstall ("vardune"), Outcome::failed (Installer::busyText()));

    // Must precede join(), which would otherwise wait for ever on the stopped job.
    release.set_value();
    job.join();
    // leftovers() accepts nothing in the download folder, so the archive has to go first.
    part.deleteFile();
    // starting was constructed before the job finished, so it must see a record that another
    // Installer wrote later.
    EXPECT_EQ (productState (starting), "2");
    EXPECT_TRUE (leftovers().isEmpty()) << leftovers().joinIntoString (", ");
}

TEST_F (InstallCrashTest, TwoProcessesInstallingAHundredProductsEachLoseNoRecord)
{
    const auto archives = sandbox.root().getChildFile ("archives");
    ASSERT_TRUE (archives.createDirectory());
    // The "count=100" arguments below repeat this number as text and must change with it.
    constexpr int perProcess = 100;

    // The ids a0 to a99 and b0 to b99 never overlap, so the processes meet only in what all
    // products share, such as the registry.
    for (auto prefix : { "a", "b" })
        for (int k = 0; k < perProcess; ++k)
        {
            const auto id = prefix + juce::String (k);
            ASSERT_TRUE (writeZip (archives.getChildFile (id + ".zip"), {
                                                                            { id + ".ens", id }
            }));
        }

    const auto start = juce::Time::getMillisecondCounterHiRes();
    InstallChild first ({ "many", "root=" + disk.getFullPathName(), "archives=" + archives.getFullPathName(), "prefix=a", "count=100" });
    InstallChild second ({ "many", "root=" + disk.getFullPathName(), "archives=" + archives.getFullPathName(), "prefix=b", "count=100" });
    // Both children are started before either is waited for, so that their installs can overlap.
    ASSERT_TRUE (first.isStarted() && second.isStarted());
    const auto a = first.wait(), b = second.wait();
    std::cout << "[ figures  ] 200 installs in two processes: "
              << juce::roundToInt (juce::Time::getMillisecondCounterHiRes() - start) << " ms" << std::endl;

    EXPECT_EQ (a.exitCode, 0) << a.output;
    EXPECT_EQ (b.exitCode, 0) << b.output;

    const auto ids = registryIds();
    // If both processes read the same registry and each wrote back its own addition, the later
    // write would drop the earlier record and the count would fall below 200.
    EXPECT_EQ (ids.size(), 2 * perProcess);

    for (auto prefix : { "a", "b" })
        for (int k = 0; k < perProcess; ++k)
        {
            const auto id = prefix + juce::String (k);
            // The version carries the product's number, so a7 must be recorded as 1.7 and a record
            // stored under the wrong id shows up.
            EXPECT_EQ (installer->getInstalledVersion (id), "1." + juce::String (k)) << id;
            EXPECT_EQ (folders.reaktorFolder.getChildFile (id + ".ens").loadFileAsString(), id);
        }

    // Names with a leading dot cover temporary files such as ".installed.json.tmp", none of which
    // may outlive the writes.
    EXPECT_TRUE (folders.registryFile.getParentDirectory().findChildFiles (juce::File::findFiles, false, ".*").isEmpty());
}

} // namespace pellory
#endif
