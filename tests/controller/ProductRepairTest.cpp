/*
 * Installs a product from the local server, damages its files and follows the Controller until a
 * repair or an uninstall has dealt with it. Damage is found in two ways: a quick look at start and
 * after a refresh, which compares sizes, and verify(), which reads the contents. Both report
 * through the published HubState, which may lag behind the jobs, so tests wait for a job with
 * waitUntilIdle() and then for the state with settledState() or damageWhenSeen().
 */
#include "controller/Controller.h"
#include "support/MessageLoop.h"
#include "support/SignedInServerTest.h"

namespace pellory
{
// A product damaged on disk behind the hub's back: a new hub finds it at start, the deep look
// finds what sizes cannot show, and a repair puts it back whole through the install path.
class ProductRepairTest : public SignedInServerTest
{
protected:
    juce::File bundle() const { return folders.vst3Folder.getChildFile ("Vardune.vst3"); }

    /** The bundle's files, by path inside it, in a stable order. */
    juce::StringArray bundleFiles() const
    {
        juce::StringArray names;

        for (const auto& f : bundle().findChildFiles (juce::File::findFiles, true))
            names.add (f.getRelativePathFrom (bundle()).replaceCharacter ('\\', '/'));

        // The search promises no order, and the first name picks the file that gets damaged, so
        // sorting makes that choice the same on each run. Backslashes were turned into '/' above
        // to keep the paths alike on Windows.
        names.sort (false);
        return names;
    }

    void installVardune()
    {
        controller->install (product ("vardune"));
        ASSERT_TRUE (waitUntilIdle());
        ASSERT_EQ (controller->getJob ("vardune").message, "");
        ASSERT_TRUE (bundle().isDirectory());
    }

    /** A new Controller on the same folders: the hub started anew. */
    void restart()
    {
        // The old Controller has to be gone before SetUp() makes the new one, or two would work on
        // the same folders at once.
        controller.reset();
        SetUp();
    }

    /** The published state once every change asked for so far, and a look at the disk, have
        reached it. */
    std::shared_ptr<const HubState> settledState()
    {
        // The look is asked for before the wait. Otherwise a state that had settled earlier could
        // be returned, without the damage just done.
        controller->lookAgain();
        EXPECT_TRUE (runMessageLoopUntil ([this] { return controller->isStateSettled(); }, 10000));
        return controller->getState();
    }

    ProductHealth damageWhenSeen (const juce::String& id)
    {
        // The result of the wait is dropped on purpose: if no damage shows up in time, the caller
        // gets the counts as they stand and its own comparison fails with them.
        runMessageLoopUntil ([&] { return controller->getState()->isDamaged (id); }, 10000);
        return controller->getState()->damageOf (id);
    }

    static juce::String describe (const ProductHealth& h)
    {
        return juce::String (h.missingItems) + " items, " + juce::String (h.missingFiles) + " files missing, "
               + juce::String (h.changedFiles) + " changed";
    }
};

TEST_F (ProductRepairTest, ANewHubFindsTheDamageAndARepairPutsTheProductBackWhole)
{
    struct Case
    {
        const char* name;
        std::function<void (const juce::File& bundle, const juce::String& firstFile)> damage;
        // A bundle that is gone altogether counts as one missing item and not once more for each
        // file in it, hence 1, 0, 0 for the deleted folder.
        int missingItems, missingFiles, changedFiles;
        const char* newerVersion; // published after the damage: the repair installs it
    };
    const Case cases[] = {
        { "bundle folder deleted",             [] (const juce::File& b, const juce::String&) { b.deleteRecursively(); },                      1, 0, 0, nullptr },
        { "one file deleted",                  [] (const juce::File& b, const juce::String& f) { b.getChildFile (f).deleteFile(); },          0, 1, 0, nullptr },
        { "one file cut short",                [] (const juce::File& b, const juce::String& f) { b.getChildFile (f).replaceWithText ("x"); }, 0, 0, 1, nullptr },
        { "folder deleted, newer version out", [] (const juce::File& b, const juce::String&) { b.deleteRecursively(); },                      1, 0, 0, "1.9.0" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The server is reset before the restart, so the new Controller starts against the reset
        // server and not against what the previous case published.
        server.control ("POST", "/dev/reset");
        restart();
        // An ASSERT inside restart() or installVardune() returns from that helper only, so the
        // test has to look for the failure before it goes on.
        ASSERT_FALSE (HasFatalFailure());
        installVardune();
        ASSERT_FALSE (HasFatalFailure());
        // The list is taken while the product is whole: its first entry chooses the victim, and
        // the repaired bundle must match it again.
        const auto placed = bundleFiles();
        ASSERT_FALSE (placed.isEmpty());
        EXPECT_FALSE (settledState()->isDamaged ("vardune")) << "a fresh install is whole";

        c.damage (bundle(), placed[0]);

        if (c.newerVersion != nullptr)
            server.control ("POST", "/dev/publish",
                            juce::JSON::parse (juce::String (R"({"id":"vardune","version":")") + c.newerVersion + "\"}"));

        // Comes after the damage and the publishing, so the new hub meets both at its start, with
        // no refresh asked for by the test.
        restart();
        ASSERT_FALSE (HasFatalFailure());
        const auto found = damageWhenSeen ("vardune");
        ProductHealth expected;
        expected.missingItems = c.missingItems;
        expected.missingFiles = c.missingFiles;
        expected.changedFiles = c.changedFiles;
        EXPECT_EQ (describe (found), describe (expected));

        controller->repair (product ("vardune"));
        ASSERT_TRUE (waitUntilIdle());
        EXPECT_EQ (controller->getJob ("vardune").message, "");
        // A repair installs the version that the server offers now, which need not be the damaged
        // one: 1.4.2 unless the case published 1.9.0.
        EXPECT_EQ (controller->getInstalledVersion ("vardune"), c.newerVersion != nullptr ? c.newerVersion : "1.4.2");
        EXPECT_EQ (bundleFiles(), placed);
        EXPECT_TRUE (runMessageLoopUntil ([this] { return ! controller->getState()->isDamaged ("vardune"); }, 10000))
            << describe (controller->getState()->damageOf ("vardune"));
        EXPECT_TRUE (downloadLeftovers().isEmpty()) << downloadLeftovers().joinIntoString (", ");
    }
}

TEST_F (ProductRepairTest, OnlyTheDeepLookFindsAFileChangedAtTheSameSize)
{
    installVardune();
    ASSERT_FALSE (HasFatalFailure());

    controller->verify (product ("vardune"));
    ASSERT_TRUE (waitUntilIdle());
    EXPECT_EQ (controller->getJob ("vardune").message, juce::String::fromUTF8 ("Tous les fichiers sont intacts."));
    EXPECT_FALSE (settledState()->isDamaged ("vardune"));

    // Same size, other bytes: sizes alone cannot tell.
    const auto file = bundle().getChildFile (bundleFiles()[0]);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    ASSERT_GT (bytes.getSize(), 0u);
    // XOR with a value other than zero changes the byte whatever it was, so the contents surely
    // differ while the length stays. The size check above makes sure that there is a first byte.
    static_cast<char*> (bytes.getData())[0] ^= 0x5a;
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    EXPECT_FALSE (settledState()->isDamaged ("vardune")) << "the quick look at start and refresh compares sizes only";

    controller->verify (product ("vardune"));
    ASSERT_TRUE (waitUntilIdle());
    EXPECT_EQ (controller->getJob ("vardune").message, "") << "the card's own lines say what is wrong";
    // The same file passed the quick look a moment ago; only this look counts it as changed.
    EXPECT_EQ (describe (damageWhenSeen ("vardune")), "0 items, 0 files missing, 1 changed");

    // The deep look's finding outlives later quick looks, until the repair.
    controller->refreshNow();
    ASSERT_TRUE (waitUntilIdle());
    EXPECT_TRUE (settledState()->isDamaged ("vardune"));

    controller->repair (product ("vardune"));
    ASSERT_TRUE (waitUntilIdle());
    EXPECT_EQ (controller->getJob ("vardune").message, "");
    EXPECT_FALSE (settledState()->isDamaged ("vardune"));
}

TEST_F (ProductRepairTest, ADeepLookCancelledHalfWayChangesNothing)
{
    // Enough bytes that the hashing is still under way when the cancel comes.
    server.control ("POST", "/dev/publish",
                    juce::JSON::parse (R"({"id":"vardune","version":"1.6.0","zero_files":4,"zero_mib":64})"));
    // product() takes the version from the catalogue the hub holds, so the published one must be
    // read before the install.
    controller->refreshNow();
    ASSERT_TRUE (waitUntilIdle());
    installVardune();
    ASSERT_FALSE (HasFatalFailure());
    ASSERT_EQ (controller->getInstalledVersion ("vardune"), "1.6.0");

    controller->verify (product ("vardune"));
    // Progress above zero shows that the look has begun; a cancel sent earlier might only remove a
    // job still waiting.
    ASSERT_TRUE (runMessageLoopUntil ([this] { return controller->getJob ("vardune").progress > 0.0; }, 20000));
    const auto atCancel = controller->getJob ("vardune");
    // If the job had already finished, the cancel would have nothing to stop and the rest of the
    // test would prove nothing.
    EXPECT_TRUE (atCancel.running);
    EXPECT_EQ (atCancel.status, juce::String::fromUTF8 ("Vérification"));
    controller->cancelJob ("vardune");

    ASSERT_TRUE (waitUntilIdle());
    EXPECT_EQ (controller->getJob ("vardune").message, juce::String::fromUTF8 ("Annulé."));
    // Files not yet read when the cancel came must not be counted as changed.
    EXPECT_FALSE (settledState()->isDamaged ("vardune"));
    EXPECT_EQ (controller->getInstalledVersion ("vardune"), "1.6.0");
}

TEST_F (ProductRepairTest, UninstallOfADamagedProductRemovesWhatIsLeftWithoutComplaint)
{
    installVardune();
    ASSERT_FALSE (HasFatalFailure());
    bundle().deleteRecursively();
    controller->refreshNow();
    // The uninstall has to start from a product that the hub already knows to be damaged, so the
    // test waits for the finding first.
    ASSERT_TRUE (damageWhenSeen ("vardune").isDamaged()) << "a look at the disk follows each catalogue read";

    controller->uninstall (product ("vardune"));
    ASSERT_TRUE (waitUntilIdle());
    EXPECT_EQ (controller->getJob ("vardune").message, "");
    EXPECT_EQ (controller->getInstalledVersion ("vardune"), "");
    // Once the product is no longer installed, its absent files are no damage any more.
    EXPECT_FALSE (settledState()->isDamaged ("vardune"));
}

} // namespace pellory
