/*
 * Uninstalls products and checks which files go, which stay and what becomes of the registry. Most
 * tests write records directly with writeRecords(), so a record can name paths no install would
 * produce, and then compare the disk and the registry text after uninstall(). The record acts as
 * the list of work still to do: it goes once nothing more of it can or may be deleted, and stays
 * whole when an item is held, so that the same call can be made again. Paths outside the managed
 * folders are passed over without an error.
 */
#include "support/InstallerFixture.h"
#include "support/ImmutableFlag.h"

namespace pellory
{
class UninstallTest : public InstallerFixture
{
protected:
    /** Writes installed.json with records { id: paths } in the given order. */
    void writeRecords (const std::vector<std::pair<juce::String, juce::StringArray>>& records)
    {
        // The vars take over these reference-counted objects, so nothing is deleted by hand.
        // Properties keep the order in which they are set, which the checks on registryIds() rely
        // on.
        auto* registry = new juce::DynamicObject();

        for (const auto& [id, paths] : records)
        {
            auto* record = new juce::DynamicObject();
            record->setProperty ("version", "1.0");
            juce::Array<juce::var> list;

            for (const auto& p : paths)
                list.add (p);

            record->setProperty ("paths", list);
            registry->setProperty (id, juce::var (record));
        }

        // A failed ASSERT in a helper returns from the helper alone; the test that called it goes
        // on.
        ASSERT_TRUE (installer->writeRegistry (juce::var (registry)));
    }

    // Makes an item the way a plugin bundle looks: a folder with a file further down. Checking
    // that inner file later shows the content survived, not just an empty folder. EXPECT is used
    // because ASSERT cannot return a value.
    juce::File makeItem (const juce::File& folder, const juce::String& name)
    {
        auto item = folder.getChildFile (name);
        const auto binary = item.getChildFile ("Contents/binary");
        EXPECT_TRUE (binary.create() && binary.replaceWithText (name));
        return item;
    }

    static juce::String notInstalled() { return juce::String::fromUTF8 ("Ce produit n'a pas été installé par Pellory."); }
};

// Three products, with the middle one removed first: the two left must keep their order, and
// Plim.ens must outlive the removal of Mirel CAX.ens from the same folder.
TEST_F (UninstallTest, RemovesItemsAndOnlyThisRecord)
{
    ASSERT_EQ (installFiles ("vardune", "1.0", {
                                                   { "Vardune.vst3/Contents/so", "v" },
                                                   { "Mirel CAX.ens",            "m" }
    },
                             { { "Vardune.vst3", "vst3" }, { "Mirel CAX.ens", "reaktor" } }),
               Outcome::done());
    ASSERT_EQ (installFiles ("orlune", "2.0", {
                                                  { "Orlune.ens", "o" }
    },
                             { { "Orlune.ens", "reaktor" } }),
               Outcome::done());
    ASSERT_EQ (installFiles ("plim-varo", "3.0", {
                                                     { "Plim.ens", "p" }
    },
                             { { "Plim.ens", "reaktor" } }),
               Outcome::done());

    EXPECT_EQ (installer->uninstall ("orlune"), Outcome::done());
    EXPECT_FALSE (folders.reaktorFolder.getChildFile ("Orlune.ens").exists());
    EXPECT_EQ (registryIds(), juce::StringArray ("vardune", "plim-varo"));

    EXPECT_EQ (installer->uninstall ("vardune"), Outcome::done());
    EXPECT_FALSE (folders.vst3Folder.getChildFile ("Vardune.vst3").exists());
    EXPECT_FALSE (folders.reaktorFolder.getChildFile ("Mirel CAX.ens").exists());
    EXPECT_TRUE (folders.reaktorFolder.getChildFile ("Plim.ens").existsAsFile());
    EXPECT_TRUE (folders.vst3Folder.isDirectory()) << "the managed folder itself stays";

    EXPECT_EQ (installer->uninstall ("plim-varo"), Outcome::done());
    // Removing the last product leaves the registry file in place with an empty object, and a
    // second uninstall then reports the product as not installed rather than done.
    EXPECT_EQ (registryText(), "{\r\n}") << "an empty object in the same form";
    EXPECT_EQ (installer->uninstall ("plim-varo"), Outcome::failed (notInstalled()));
}

// A record counts only if it is an object under exactly this id, upper and lower case included.
// Without one the call fails and must not write the registry.
TEST_F (UninstallTest, ProductWithoutRecordChangesNothing)
{
    struct Case
    {
        const char* name;
        const char* registry;
    };
    const Case cases[] = {
        { "no registry",        nullptr                                              },
        { "other product only", "{\"orlune\": {\"version\": \"1\", \"paths\": []}}"  },
        { "record is a string", "{\"vardune\": \"1.0\"}"                             },
        { "record is an array", "{\"vardune\": [\"1.0\"]}"                           },
        { "id differs in case", "{\"Vardune\": {\"version\": \"1\", \"paths\": []}}" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The previous case's file would otherwise still be there for a case that wants none.
        folders.registryFile.deleteFile();

        if (c.registry != nullptr)
        {
            ASSERT_TRUE (folders.registryFile.create());
            ASSERT_TRUE (folders.registryFile.replaceWithText (c.registry));
        }

        EXPECT_EQ (installer->uninstall ("vardune"), Outcome::failed (notInstalled()));
        // A failed uninstall must not create a registry where there was none.
        EXPECT_EQ (folders.registryFile.existsAsFile(), c.registry != nullptr);

        if (c.registry != nullptr)
        {
            // Compared as text, not as parsed JSON: even rewriting the same records in the
            // installer's own layout would show here.
            EXPECT_EQ (registryText(), c.registry);
        }
    }
}

// An item named by another product's record is left on disk, and the last product to name it keeps
// it. The paths have to be compared as places, not as strings, or the doubled separator below
// would hide the match.
TEST_F (UninstallTest, ItemsSharedWithAnotherProductStay)
{
    const auto shared = makeItem (folders.vst3Folder, "Shared.vst3");
    const auto own = makeItem (folders.vst3Folder, "Own.vst3");
    writeRecords ({
        { "vardune",      { own.getFullPathName(), shared.getFullPathName() }        },
        // The other record names it with a redundant separator: the same item all the same.
        { "vardune-quen", { folders.vst3Folder.getFullPathName() + "//Shared.vst3" } }
    });

    EXPECT_EQ (installer->uninstall ("vardune"), Outcome::done());
    EXPECT_FALSE (own.exists());
    EXPECT_TRUE (shared.getChildFile ("Contents/binary").existsAsFile());
    EXPECT_EQ (registryIds(), juce::StringArray ("vardune-quen"));
}

// The registry is a file that could say anything, so each path in it must prove to lie inside a
// managed folder, after ".." and links are resolved, before it is deleted.
TEST_F (UninstallTest, PathsThatAreNotReallyInsideAFolderAreNeverDeleted)
{
    const auto outside = makeItem (sandbox.root().getChildFile ("elsewhere"), "Keep.vst3");
    const auto sibling = makeItem (disk.getChildFile ("VST3-old"), "Keep.vst3");
    const auto inDownloads = makeItem (folders.downloadFolder, "Keep.vst3");
    // A link inside the VST3 folder that leads to elsewhere: a path through it looks like a child
    // of the folder, but names the outside item.
    const auto escapeHatch = folders.vst3Folder.getChildFile ("escape");
    ASSERT_TRUE (folders.vst3Folder.createDirectory());
    // Windows grants symbolic links only to some accounts (elevated or in developer mode), and
    // Wine makes none: there the cases that need one are left out.
    const bool linked = sandbox.root().getChildFile ("elsewhere").createSymbolicLink (escapeHatch, true);
#if ! JUCE_WINDOWS
    ASSERT_TRUE (linked);
#endif
    const auto vst3 = folders.vst3Folder.getFullPathName();

    struct Case
    {
        const char* name;
        juce::String path;
        juce::File mustSurvive;
        bool needsLink;
    };
    // "/x/.." comes back to the folder itself, which must not go either. In the climbing case the
    // first ".." undoes x and the next two leave the folder, before the path goes down to the
    // outside item. "VST3-old" begins with the same letters as the managed folder, so a plain
    // comparison of the beginning would let it through.
    const Case cases[] = {
        { "outside every folder",             outside.getFullPathName(),                outside,            false },
        { "the folder itself",                vst3,                                     folders.vst3Folder, false },
        { "folder followed by /..",           vst3 + "/..",                             disk,               false },
        { "child followed by /..",            vst3 + "/x/..",                           folders.vst3Folder, false },
        { "climbing from a child",            vst3 + "/x/../../../elsewhere/Keep.vst3", outside,            false },
        { "sibling named like the folder",    sibling.getFullPathName(),                sibling,            false },
        { "download folder",                  inDownloads.getFullPathName(),            inDownloads,        false },
        { "through a link inside the folder", vst3 + "/escape/Keep.vst3",               outside,            true  },
        { "relative path",                    "VST3/escape/Keep.vst3",                  outside,            false },
        { "empty path",                       "",                                       folders.vst3Folder, false },
    };

    for (const auto& c : cases)
    {
        if (c.needsLink && ! linked)
            continue;

        SCOPED_TRACE (c.name);
        writeRecords ({
            { "vardune", { c.path } }
        });

        // A refused path is no failure: keeping the record would leave a product that could never
        // be uninstalled.
        EXPECT_EQ (installer->uninstall ("vardune"), Outcome::done());
        EXPECT_TRUE (c.mustSurvive.exists());
        // All the bystanders are checked in each case, since a badly resolved path could hit an
        // item other than the one the case names.
        EXPECT_TRUE (outside.getChildFile ("Contents/binary").existsAsFile());
        EXPECT_TRUE (sibling.getChildFile ("Contents/binary").existsAsFile());
        EXPECT_TRUE (inDownloads.getChildFile ("Contents/binary").existsAsFile());
        // The link itself has to stay as well: where one could be made it is still a link,
        // elsewhere there is none.
        EXPECT_EQ (escapeHatch.isSymbolicLink(), linked);
        EXPECT_TRUE (registryIds().isEmpty()) << "the record goes all the same";
    }
}

// Here the link itself is the installed item, directly in the managed folder, unlike a path that
// passes through a link. Removing it must not follow it, or the content of a folder outside would
// be deleted.
TEST_F (UninstallTest, InstalledLinkIsRemovedAsALink)
{
    const auto realFolder = makeItem (sandbox.root().getChildFile ("elsewhere"), "Real.vst3");
    const auto link = folders.vst3Folder.getChildFile ("Linked.vst3");
    ASSERT_TRUE (folders.vst3Folder.createDirectory());
    const bool linked = realFolder.createSymbolicLink (link, true);
#if ! JUCE_WINDOWS
    ASSERT_TRUE (linked);
#endif

    if (! linked)
        GTEST_SKIP() << "Windows grants symbolic links only to some accounts, and Wine makes none";

    writeRecords ({
        { "vardune", { link.getFullPathName() } }
    });

    EXPECT_EQ (installer->uninstall ("vardune"), Outcome::done());
    // Asks about the link, not about what it leads to, so it shows that the entry in the VST3
    // folder is gone.
    EXPECT_FALSE (link.isSymbolicLink());
    EXPECT_TRUE (realFolder.getChildFile ("Contents/binary").existsAsFile()) << "the link's target is untouched";
}

// Nothing to delete is a success: the uninstall must finish and drop the record, or a product
// whose files were removed by hand would stay listed for good.
TEST_F (UninstallTest, RecordsWithNothingLeftToDeleteAreRemoved)
{
    struct Case
    {
        const char* name;
        const char* record;
    };
    const Case cases[] = {
        { "items deleted by hand", "{\"version\": \"1\", \"paths\": [\"PATH\"]}" },
        { "empty paths",           "{\"version\": \"1\", \"paths\": []}"         },
        { "no paths",              "{\"version\": \"1\"}"                        },
        { "paths not an array",    "{\"version\": \"1\", \"paths\": \"PATH\"}"   },
    };

    // Only a path is made; no item is ever created there.
    const auto gone = folders.vst3Folder.getChildFile ("Gone.vst3").getFullPathName();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // PATH is replaced in the cases that name it. The second product is there to show that one
        // odd record does not cost its neighbour.
        const auto text = "{\"vardune\": " + juce::String (c.record).replace ("PATH", gone)
                          + ", \"orlune\": {\"version\": \"2\", \"paths\": []}}";
        ASSERT_TRUE (folders.registryFile.create());
        ASSERT_TRUE (folders.registryFile.replaceWithText (text));

        EXPECT_EQ (installer->uninstall ("vardune"), Outcome::done());
        EXPECT_EQ (registryIds(), juce::StringArray ("orlune"));
    }
}

// One item is pinned so that it cannot be deleted. The uninstall then fails and names it, but
// removes what it can and leaves the record as it was.
TEST_F (UninstallTest, ItemThatCannotBeDeletedKeepsTheRecord)
{
    const auto first = makeItem (folders.vst3Folder, "First.vst3");
    // Held in the middle of the list on purpose of order: First.vst3 is deleted before it and
    // Last.ens after it, so both being gone shows the loop does not stop at the failure.
    const auto held = makeItem (folders.vst3Folder, "Held.vst3");
    const auto last = makeItem (folders.reaktorFolder, "Last.ens");
    writeRecords ({
        { "vardune", { first.getFullPathName(), held.getFullPathName(), last.getFullPathName() } }
    });
    const auto before = registryText();

    {
        // Pins the file inside the bundle, which keeps its folder from being removed too. The pin
        // lasts until the end of this block, so the second try below finds the item free.
        ImmutableFlag pin (held.getChildFile ("Contents/binary"));

        if (! pin.isSet())
            GTEST_SKIP() << "no immutable flag on this file system";

        EXPECT_EQ (installer->uninstall ("vardune"),
                   Outcome::failed (juce::String::fromUTF8 ("Impossible de supprimer « Held.vst3 » (le plugin est peut-être ouvert dans un logiciel).")));
        EXPECT_FALSE (first.exists());
        EXPECT_FALSE (last.exists()) << "the other items go all the same";
        EXPECT_TRUE (held.getChildFile ("Contents/binary").existsAsFile());
        // The record still names the two items already gone. That works because a missing item
        // counts as deleted, so the second try has just the held one left to remove.
        EXPECT_EQ (registryText(), before);
    }

    EXPECT_EQ (installer->uninstall ("vardune"), Outcome::done()) << "once the item is free, a second try completes";
    EXPECT_FALSE (held.exists());
    EXPECT_TRUE (registryIds().isEmpty());
}

// Items are deleted first and the record last. If that last write fails, the record names files
// that are gone, which a later uninstall can settle; the other order could leave files that no
// record names.
TEST_F (UninstallTest, RegistryThatCannotBeWrittenIsReported)
{
    const auto item = makeItem (folders.vst3Folder, "Vardune.vst3");
    writeRecords ({
        { "vardune", { item.getFullPathName() } }
    });
    const auto before = registryText();
    // Pinning the folder rather than the file: replacing the registry needs a new entry in its
    // folder, which an immutable folder refuses. The item lies in another folder and can still be
    // deleted.
    ImmutableFlag pin (folders.registryFile.getParentDirectory());

    if (! pin.isSet())
        GTEST_SKIP() << "no immutable flag on this file system";

    EXPECT_EQ (installer->uninstall ("vardune"), Outcome::failed (juce::String::fromUTF8 ("Impossible de mettre à jour le registre.")));
    // Unpinned by hand before the checks; the write that failed must have left the old text whole.
    pin.clear();
    EXPECT_FALSE (item.exists());
    EXPECT_EQ (registryText(), before);
    // The version still comes from the record on disk: the removal that could not be written must
    // not show in the installer's answers either.
    EXPECT_EQ (installer->getInstalledVersion ("vardune"), "1.0");
}

} // namespace pellory
