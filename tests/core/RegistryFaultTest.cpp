/*
 * Tests how the installer's registry file behaves when it is read during a rewrite or cannot be
 * read at all. One test races a reader thread against a thousand rewrites and counts what the
 * reader saw. Another looks into the folder from inside replaceFileAtomically to see the temporary
 * names. The last one breaks the registry in several ways, expects install and uninstall to refuse
 * without changing anything, and then repairs it from a saved copy.
 */
#include "core/InstallerFixture.h"
#include "installer/AtomicFile.h"
#include <atomic>
#include <iostream>
#include <thread>

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace pellory
{
using RegistryFaultTest = InstallerFixture;

TEST_F (RegistryFaultTest, AReaderNeverFindsTheRegistryMissingWhileItIsRewritten)
{
    // juce::File::moveFileTo deletes the target before it renames: a reader racing a writer
    // then saw no registry at all, and every card flipped to "not installed".
    constexpr int rewrites = 1000;
    // Shared between the two threads, hence atomic; the reader only counts, and the checks come
    // after it has been joined.
    std::atomic<bool> writing { true };
    std::atomic<int> reads { 0 }, missing { 0 }, wrong { 0 };

    juce::var registry (new juce::DynamicObject());
    registry.getDynamicObject()->setProperty ("vardune", juce::JSON::parse ("{\"version\": \"1.0\", \"paths\": []}"));
    // Written once before the reader starts, so the file should exist from its very first look.
    ASSERT_TRUE (installer->writeRegistry (registry));

    std::thread reader ([&]
    {
        while (writing.load())
        {
            juce::var seen;
            ++reads;

            // Absence is counted apart from a registry that exists but cannot be read or has lost
            // its entry, because the two point to different faults in the replacement.
            if (! folders.registryFile.existsAsFile())
                ++missing;
            else if (! installer->readRegistry (seen) || seen["vardune"]["version"].toString() != "1.0")
                ++wrong;
        }
    });

    const auto start = juce::Time::getMillisecondCounterHiRes();
    int failedWrites = 0;

    for (int i = 0; i < rewrites; ++i)
    {
        registry.getDynamicObject()->setProperty ("counter", i);
        // Counted rather than asserted: an ASSERT would return with the thread still joinable, and
        // its destructor would end the whole program.
        failedWrites += installer->writeRegistry (registry) ? 0 : 1;
    }

    // Must come before the join, as the reader loops until it sees this flag.
    writing = false;
    reader.join();
    std::cout << "[ figures  ] " << rewrites << " rewrites in "
              << juce::roundToInt (juce::Time::getMillisecondCounterHiRes() - start) << " ms, "
              << reads.load() << " reads, " << missing.load() << " missing, " << wrong.load() << " wrong" << std::endl;

    EXPECT_EQ (failedWrites, 0);
    // Guards against an empty success: with hardly any reads there would have been no race to
    // observe.
    EXPECT_GT (reads.load(), 100);
    EXPECT_EQ (missing.load(), 0);
    EXPECT_EQ (wrong.load(), 0);
    // The counter runs from 0 to 999, so the last write must have left 999.
    EXPECT_EQ (installer->readRegistry()["counter"], juce::var (rewrites - 1));
    EXPECT_TRUE (folders.registryFile.getParentDirectory().findChildFiles (juce::File::findFiles, false, ".*").isEmpty())
        << "no temporary file left";
}

TEST_F (RegistryFaultTest, TemporaryNamesDifferPerWriter)
{
    const auto target = disk.getChildFile ("file.json");
    ASSERT_TRUE (disk.createDirectory());
    juce::StringArray names;

    // The callback runs while the temporary file is still in the folder, which is the only moment
    // its name can be seen.
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE (replaceFileAtomically (target, "{}", [&]
        {
            for (const auto& f : disk.findChildFiles (juce::File::findFiles, false, ".*"))
                names.add (f.getFileName());
        }));

    // One name for each call: more would mean that the first call's temporary file was still there
    // during the second.
    ASSERT_EQ (names.size(), 2);
    EXPECT_NE (names[0], names[1]);
    // The check must accept a real temporary name, but neither the target itself nor a temporary
    // file belonging to another target, since a wrong match could confuse unrelated files.
    EXPECT_TRUE (isTemporarySiblingOf (disk.getChildFile (names[0]), target));
    EXPECT_FALSE (isTemporarySiblingOf (disk.getChildFile ("file.json"), target));
    EXPECT_FALSE (isTemporarySiblingOf (disk.getChildFile (".other.json.1.tmp"), target));
}

TEST_F (RegistryFaultTest, ARegistryThatCannotBeReadIsAnErrorAndIsNeverWrittenOver)
{
    ASSERT_EQ (installFiles ("orlune", "2.0", { { "Orlune.ens", "o" } }, { { "Orlune.ens", "reaktor" } }), "");
    const auto unreadable = juce::String::fromUTF8 ("Le registre des installations (installed.json) ne peut pas être lu : rien n'a été modifié.");
    const auto kept = disk.getChildFile ("kept.json");
    ASSERT_TRUE (folders.registryFile.copyFileTo (kept));

    // Faults that stop a reader running as root too (CI runs as root, where permission bits
    // stop nothing): a folder where the file should be, and a link to a file that is not there
    // (a registry on a drive that is not mounted). Permission bits only for other users.
    struct Case
    {
        const char* name;
        // make returns false where the fault cannot be produced, and the case is skipped; undo
        // must restore a readable registry for the next case.
        std::function<bool()> make, undo;
    };

    // Creating the child "x" also creates its parent, which turns the registry's path into a
    // folder. The link case points that path at a file under "unmounted" that does not exist.
    const std::vector<Case> cases {
        { "a folder in its place",
          [&] { return folders.registryFile.deleteFile() && folders.registryFile.getChildFile ("x").create(); },
          [&] { return folders.registryFile.deleteRecursively() && kept.copyFileTo (folders.registryFile); } },
       #if ! JUCE_WINDOWS
        { "a link to a missing file",
          [&] { return folders.registryFile.deleteFile() && disk.getChildFile ("unmounted/installed.json").createSymbolicLink (folders.registryFile, true); },
          [&] { return folders.registryFile.deleteFile() && kept.copyFileTo (folders.registryFile); } },
        { "no read permission",
          [&] { return geteuid() != 0 && ::chmod (folders.registryFile.getFullPathName().toRawUTF8(), 0) == 0; },
          [&] { return ::chmod (folders.registryFile.getFullPathName().toRawUTF8(), 0644) == 0; } },
       #endif
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        if (! c.make())
            continue; // permission bits as root

        juce::var registry;
        EXPECT_FALSE (installer->readRegistry (registry));
        // The exact message is compared, so a failure for some other reason does not pass as the
        // expected refusal.
        EXPECT_EQ (installFiles ("vardune", "1.0", { { "Vardune.vst3/x", "v" } }, { { "Vardune.vst3", "vst3" } }), unreadable);
        EXPECT_FALSE (folders.vst3Folder.getChildFile ("Vardune.vst3").exists()) << "nothing placed";
        EXPECT_EQ (installer->uninstall ("orlune"), unreadable);
        EXPECT_TRUE (folders.reaktorFolder.getChildFile ("Orlune.ens").existsAsFile()) << "nothing removed";
        EXPECT_TRUE (downloadLeftovers().isEmpty());

        // Asserted, because the checks that follow and the later cases all start from the restored
        // record.
        ASSERT_TRUE (c.undo());
        EXPECT_EQ (installer->getInstalledVersion ("orlune"), "2.0") << "the record is still there";
        EXPECT_EQ (registryIds(), juce::StringArray ("orlune"));
    }

    // Kept until after the loop, since it removes the record that each case relies on.
    EXPECT_EQ (installer->uninstall ("orlune"), "") << "readable again, the registry works as before";
}

} // namespace pellory
