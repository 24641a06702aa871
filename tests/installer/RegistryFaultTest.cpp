/*
 * Puts the registry of installed products, installed.json, through concurrent reads, unreadable
 * files, hostile nesting and a second writer, and checks what the installer answers and leaves on
 * disk. The tests work on the fixture's folders and installer, and most set a fault by changing
 * the registry file directly behind the installer's back. An unreadable registry must stop an
 * install or uninstall before anything changes, while a damaged one is set aside and replaced.
 * Cases that share a registry restore or empty it before the next one runs.
 */
#include "support/InstallerFixture.h"
#include "installer/AtomicFile.h"
#include <atomic>
#include <iostream>
#include <string>
#include <thread>

#if ! JUCE_WINDOWS
#include <sys/stat.h>
#include <unistd.h>
#endif

#if JUCE_LINUX
#include <poll.h>
#include <sys/inotify.h>
#endif

namespace pellory
{
using RegistryFaultTest = InstallerFixture;

// One thread rewrites the file while another keeps reading it. The reader must find a complete
// registry each time, old or new, which holds only if a finished file takes the old one's place in
// a single step.
TEST_F (RegistryFaultTest, AReaderNeverFindsTheRegistryMissingWhileItIsRewritten)
{
    // juce::File::moveFileTo deletes the target before it renames: a reader racing a writer
    // then saw no registry at all, and every card flipped to "not installed".
    constexpr int rewrites = 1000;
    std::atomic<bool> writing { true };
    std::atomic<int> reads { 0 }, missing { 0 }, wrong { 0 };

    juce::var registry (new juce::DynamicObject());
    registry.getDynamicObject()->setProperty ("vardune", juce::JSON::parse ("{\"version\": \"1.0\", \"paths\": []}"));
    // The first write comes before the reader starts, so a missing file is a failure from the very
    // first read.
    ASSERT_TRUE (installer->writeRegistry (registry));

    std::thread reader ([&] {
        while (writing.load())
        {
            juce::var seen;
            ++reads;

            // The file could also vanish between this check and the read below; that read then
            // fails and counts as wrong. So both counters have to stay at zero, not just missing.
            if (! folders.registryFile.existsAsFile())
                ++missing;
            else if (! installer->readRegistry (seen) || seen["vardune"]["version"].toString() != "1.0")
                ++wrong;
        }
    });

    const auto start = juce::Time::getMillisecondCounterHiRes();
    // Failures are counted and checked after the join: an ASSERT in the loop would return from the
    // test with the thread still joinable, and destroying such a std::thread ends the whole
    // process.
    int failedWrites = 0;

    for (int i = 0; i < rewrites; ++i)
    {
        registry.getDynamicObject()->setProperty ("counter", i);
        failedWrites += installer->writeRegistry (registry) ? 0 : 1;
    }

    // Must come before the join, since the reader loops until it sees false.
    writing = false;
    reader.join();
    std::cout << "[ figures  ] " << rewrites << " rewrites in "
              << juce::roundToInt (juce::Time::getMillisecondCounterHiRes() - start) << " ms, "
              << reads.load() << " reads, " << missing.load() << " missing, " << wrong.load() << " wrong" << std::endl;

    EXPECT_EQ (failedWrites, 0);
    // Guards against an empty success: with hardly any reads, zero missing would say nothing.
    EXPECT_GT (reads.load(), 100);
    EXPECT_EQ (missing.load(), 0);
    EXPECT_EQ (wrong.load(), 0);
    // The counter runs from 0, so the last of 1000 rewrites leaves 999.
    EXPECT_EQ (installer->readRegistry()["counter"], juce::var (rewrites - 1));
    // Temporary files are hidden names that start with a dot, which is what the ".*" pattern
    // finds.
    EXPECT_TRUE (folders.registryFile.getParentDirectory().findChildFiles (juce::File::findFiles, false, ".*").isEmpty())
        << "no temporary file left";
}

// Two writers sharing one temporary name could overwrite each other's half-written file, so each
// write needs its own.
TEST_F (RegistryFaultTest, TemporaryNamesDifferPerWriter)
{
    const auto target = disk.getChildFile ("file.json");
    ASSERT_TRUE (disk.createDirectory());
    juce::StringArray names;

    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE (replaceFileAtomically (target, "{}", [&] {
            for (const auto& f : disk.findChildFiles (juce::File::findFiles, false, ".*"))
                names.add (f.getFileName());
        }));

    // Exactly one name per write: had the first temporary file stayed behind, the second listing
    // would have found two and the total would be 3.
    ASSERT_EQ (names.size(), 2);
    EXPECT_NE (names[0], names[1]);
    // A temporary file belongs to one target. Neither the target itself nor a temporary file made
    // for other.json may be taken for one of file.json's.
    EXPECT_TRUE (isTemporarySiblingOf (disk.getChildFile (names[0]), target));
    EXPECT_FALSE (isTemporarySiblingOf (disk.getChildFile ("file.json"), target));
    EXPECT_FALSE (isTemporarySiblingOf (disk.getChildFile (".other.json.1.tmp"), target));
}

// An unreadable registry may still hold good records, so it must not be treated as empty: a write
// from that state would lose them. Both operations must fail before they touch any item.
TEST_F (RegistryFaultTest, ARegistryThatCannotBeReadIsAnErrorAndIsNeverWrittenOver)
{
    ASSERT_EQ (installFiles ("orlune", "2.0", {
                                                  { "Orlune.ens", "o" }
    },
                             { { "Orlune.ens", "reaktor" } }),
               Outcome::done());
    const auto unreadable = juce::String::fromUTF8 ("Le registre des installations (installed.json) ne peut pas être lu : rien n'a été modifié.");
    // A copy of the good registry, from which the cases that delete the file put it back.
    const auto kept = disk.getChildFile ("kept.json");
    ASSERT_TRUE (folders.registryFile.copyFileTo (kept));

    // Faults that stop a reader running as root too (CI runs as root, where permission bits
    // stop nothing): a folder where the file should be, and a link to a file that is not there
    // (a registry on a drive that is not mounted). Permission bits only for other users.
    struct Case
    {
        const char* name;
        // make returns false when the fault cannot be set up here, and the case is then left out;
        // undo must bring back a registry with the same record, because the next case and the last
        // check build on it.
        std::function<bool()> make, undo;
    };

    const std::vector<Case> cases {
        { "a folder in its place",
         [&] { return folders.registryFile.deleteFile() && folders.registryFile.getChildFile ("x").create(); },
         [&] { return folders.registryFile.deleteRecursively() && kept.copyFileTo (folders.registryFile); } },
#if ! JUCE_WINDOWS
        { "a link to a missing file",
         [&] { return folders.registryFile.deleteFile() && disk.getChildFile ("unmounted/installed.json").createSymbolicLink (folders.registryFile, true); },
         [&] { return folders.registryFile.deleteFile() && kept.copyFileTo (folders.registryFile); }        },
        { "no read permission",
         [&] { return geteuid() != 0 && ::chmod (folders.registryFile.getFullPathName().toRawUTF8(), 0) == 0; },
         [&] { return ::chmod (folders.registryFile.getFullPathName().toRawUTF8(), 0644) == 0; }            },
#endif
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        if (! c.make())
            continue; // permission bits as root

        juce::var registry;
        EXPECT_FALSE (installer->readRegistry (registry));
        EXPECT_EQ (installFiles ("vardune", "1.0", {
                                                       { "Vardune.vst3/x", "v" }
        },
                                 { { "Vardune.vst3", "vst3" } }),
                   Outcome::failed (unreadable));
        EXPECT_FALSE (folders.vst3Folder.getChildFile ("Vardune.vst3").exists()) << "nothing placed";
        EXPECT_EQ (installer->uninstall ("orlune"), Outcome::failed (unreadable));
        EXPECT_TRUE (folders.reaktorFolder.getChildFile ("Orlune.ens").existsAsFile()) << "nothing removed";
        EXPECT_TRUE (downloadLeftovers().isEmpty());

        // An ASSERT, since the later cases would otherwise start from a broken registry and fail
        // for the wrong reason.
        ASSERT_TRUE (c.undo());
        EXPECT_EQ (installer->getInstalledVersion ("orlune"), "2.0") << "the record is still there";
        EXPECT_EQ (registryIds(), juce::StringArray ("orlune"));
    }

    EXPECT_EQ (installer->uninstall ("orlune"), Outcome::done()) << "readable again, the registry works as before";
}

// A text that is too deep or too wide must be refused before JUCE's parser recurses into it. It
// then counts as damaged, which, unlike unreadable, lets an install go on after the file is set
// aside.
TEST_F (RegistryFaultTest, NestingOrWidthThatWouldBreakTheParserReadsAsDamaged)
{
    // Millions of "[" overflowed the stack in JUCE's recursive parser: every start of the hub
    // died on such an installed.json, or on such a journal left in the hub's folder.
    struct Case
    {
        const char* name;
        juce::String text;
    };

    std::string wide ("{"); // a juce::String grown piece by piece is copied at every piece

    // Builds {"p0":{},"p1":{}, and so on up to p19999. With the closing brace added below it is
    // valid JSON, so the number of records alone is what gets it refused.
    for (int i = 0; i < 20000; ++i)
        wide += (i > 0 ? ",\"p" : "\"p") + std::to_string (i) + "\":{}";

    const Case cases[] = {
        { "deep arrays", juce::String::repeatedString ("[", 4 * 1024 * 1024) },
        { "deep objects", juce::String::repeatedString ("{\"a\":", 1024 * 1024) },
        { "too many records", juce::String (wide + "}") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (folders.registryFile.getParentDirectory().createDirectory());
        ASSERT_TRUE (folders.registryFile.replaceWithText (c.text));
        const auto journal = folders.registryFile.getSiblingFile ("install-vardune.placing");
        // The journal gets at most the first 1,000,000 characters. That leaves the nested texts
        // just as deep for a parser, while the wide one, about 229,000 characters, fits whole.
        ASSERT_TRUE (journal.replaceWithText (c.text.substring (0, 1000000)));

        // A new installer has nothing in memory from an earlier read, so it has to face the file
        // as a starting hub would.
        Installer fresh (folders);
        fresh.recover(); // whatever it reports, it comes back
        EXPECT_EQ (fresh.getInstalledVersion ("p1"), "");
        EXPECT_EQ (installFiles ("orlune", "2.0", {
                                                      { "Orlune.ens", "o" }
        },
                                 { { "Orlune.ens", "reaktor" } }),
                   Outcome::done());
        EXPECT_EQ (registryIds(), juce::StringArray ("orlune")) << "written over after it was kept aside";
        EXPECT_TRUE (folders.registryFile.getSiblingFile ("installed.json.damaged").existsAsFile());

        // Both files must go before the next case: an old .damaged file would satisfy the check
        // above even if the next text had not been kept aside.
        folders.registryFile.getSiblingFile ("installed.json.damaged").deleteFile();
        journal.deleteFile();
        ASSERT_EQ (installer->uninstall ("orlune"), Outcome::done());
    }
}

#if JUCE_LINUX
// Counts real opens of the registry while versions are asked. The answers must come from memory as
// long as the file is unchanged, yet follow it once another installer replaces it.
TEST_F (RegistryFaultTest, StatesComeFromMemoryUntilAnotherHubWritesTheFile)
{
    // Every card asked for its state at every rebuild, and each ask opened and parsed
    // installed.json: 1,392 opens in 2 s with 100 products. inotify sees every real open
    // (a run of them may come as one event).
    ASSERT_EQ (installFiles ("orlune", "2.0", {
                                                  { "Orlune.ens", "o" }
    },
                             { { "Orlune.ens", "reaktor" } }),
               Outcome::done());
    // Non-blocking, so that a read with no event waiting returns at once; the counting loop below
    // depends on that to end.
    const int watch = inotify_init1 (IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE (watch, 0);
    // The folder is watched rather than the file: a watch follows the inode, so it would be lost
    // once a rewrite puts a new file under the name. It also makes each event carry a file name to
    // filter on.
    ASSERT_GE (inotify_add_watch (watch, folders.registryFile.getParentDirectory().getFullPathName().toRawUTF8(), IN_OPEN), 0);

    // Drains the queue as it counts, so each call covers the time since the one before. Calling it
    // without using the result sets the count back to zero.
    const auto opensOfTheRegistry = [&] {
        int opens = 0;
        alignas (inotify_event) char buffer[64 * 1024];

        for (;;)
        {
            const auto n = ::read (watch, buffer, sizeof (buffer));

            if (n <= 0)
                return opens;

            for (auto* p = buffer; p < buffer + n;)
            {
                const auto* event = reinterpret_cast<const inotify_event*> (p);

                if (event->len > 0 && juce::String (event->name) == folders.registryFile.getFileName())
                    ++opens;

                // Events vary in length: len covers the name with its padding and is 0 for an
                // event on the folder itself, so the next header starts right after both.
                p += sizeof (inotify_event) + event->len;
            }
        }
    };

    EXPECT_EQ (installer->getInstalledVersion ("orlune"), "2.0");
    // The ask above may still have opened the file; its events are discarded before the count that
    // matters.
    opensOfTheRegistry();

    for (int i = 0; i < 1000; ++i)
    {
        EXPECT_EQ (installer->getInstalledVersion ("orlune"), "2.0");
        // An id without a record must be answered from memory too, or each card of a product not
        // installed would open the file again.
        EXPECT_EQ (installer->getInstalledVersion ("vardune"), "");
    }

    EXPECT_EQ (opensOfTheRegistry(), 0) << "not opened again";

    // Another hub on the same folders records a product: the next ask sees it.
    Installer other (folders);
    ASSERT_TRUE (writeZip (archive, {
                                        { "Vardune.vst3/x", "v" }
    }));
    ASSERT_EQ (other.installArchive ("vardune", "1.0", archive, sha256Of (archive), toArray ({
                                                                                        { "Vardune.vst3", "vst3" }
    }),
                                     {}),
               Outcome::done());
    EXPECT_EQ (installer->getInstalledVersion ("vardune"), "1.0");
    // Noticing the other hub's write takes a new read; that one is allowed, so its events are
    // dropped before checking that the following ask opens nothing.
    opensOfTheRegistry();
    EXPECT_EQ (installer->getInstalledVersion ("vardune"), "1.0");
    EXPECT_EQ (opensOfTheRegistry(), 0) << "not opened again";

    juce::var copy;
    ASSERT_TRUE (installer->readRegistry (copy));
    // Copies of a juce::var share one DynamicObject. If readRegistry() handed out the object kept
    // in memory, this removal would erase the product from the installer's own answers.
    copy.getDynamicObject()->removeProperty ("orlune");
    EXPECT_EQ (installer->getInstalledVersion ("orlune"), "2.0") << "a caller's copy is its own";
    ::close (watch);
}
#endif

} // namespace pellory
