/*
 * Checks how the installer judges the files of an installed product against the list it saved when
 * installing them. Each test installs a small product, changes files or the list itself, and
 * compares the quick look, which covers all products at once, with the deep one, which reads a
 * single product's contents. A list counts only while it fits the registry's record; without one,
 * just the installed items are looked at. Later tests follow the list through an update and a
 * removal, and cancel a deep look halfway.
 */
#include "support/InstallerFixture.h"

namespace pellory
{
namespace
{
// Four files that make up two installed items: three belong to the plug-in folder, and the
// ensemble is an item of its own. Tests pick them by index and rely on the lengths of their texts.
const std::vector<std::pair<juce::String, juce::String>> bundle {
    { "Plugins/Vardune.vst3/Contents/x86_64-linux/Vardune.so", "vardune library" },
    { "Plugins/Vardune.vst3/Contents/Resources/a.txt",         "resource a"      },
    { "Plugins/Vardune.vst3/Contents/Resources/b.txt",         "resource b"      },
    { "Mirel CAX.ens",                                         "ensemble"        },
};

const Entries entries {
    { "Plugins/Vardune.vst3", "vst3"    },
    { "Mirel CAX.ens",        "reaktor" }
};
} // namespace

/** What the hub finds when it looks at an installed product's files on disk. */
class ProductHealthTest : public InstallerFixture
{
protected:
    juce::File vardune() const { return folders.vst3Folder.getChildFile ("Vardune.vst3"); }
    juce::File resource (const char* name) const { return vardune().getChildFile ("Contents/Resources").getChildFile (name); }

    // The map is keyed by product id and holds recorded products only; one that is not in it gives
    // a default ProductHealth.
    ProductHealth quick() const
    {
        const auto all = installer->checkInstalledProducts();
        return all.count ("vardune") == 1 ? all.at ("vardune") : ProductHealth {};
    }

    // No value means that there is no answer, as after a cancel or for an unknown product. It
    // becomes a default ProductHealth here.
    ProductHealth deep() const
    {
        const auto health = installer->verifyProduct ("vardune", {}, nullptr);
        return health.value_or (ProductHealth {});
    }

    static ProductHealth health (int missingItems, int missingFiles, int changedFiles, bool hasManifest = true)
    {
        ProductHealth h;
        h.missingItems = missingItems;
        h.missingFiles = missingFiles;
        h.changedFiles = changedFiles;
        h.hasManifest = hasManifest;
        return h;
    }

    // Comparing texts makes a failed case readable: health (0, 1, 0) gives "0 items, 1 missing, 0
    // changed".
    static juce::String describe (const ProductHealth& h)
    {
        return juce::String (h.missingItems) + " items, " + juce::String (h.missingFiles) + " missing, "
               + juce::String (h.changedFiles) + " changed" + (h.hasManifest ? "" : ", no manifest");
    }
};

TEST_F (ProductHealthTest, QuickAndDeepLooksFindWhatWasDoneToTheFiles)
{
    // An item that is gone counts once as an item and not again by its files: deleting the bundle
    // gives 1 and 0, though three files went with it. The quick look notices a changed size but
    // not changed content, so "RESOURCE B", ten characters like the original, shows up only in the
    // deep one. The hand-edited list names /etc, which is no item of this product, and counts as
    // no list at all.
    struct Case
    {
        const char* name;
        std::function<void()> damage;
        ProductHealth quick, deep;
    };
    const Case cases[] = {
        { "untouched", [] {}, health (0, 0, 0), health (0, 0, 0) },
        { "a file deleted", [this] { resource ("a.txt").deleteFile(); }, health (0, 1, 0), health (0, 1, 0) },
        { "the bundle deleted", [this] { vardune().deleteRecursively(); }, health (1, 0, 0), health (1, 0, 0) },
        { "the ensemble deleted", [this] { folders.reaktorFolder.getChildFile ("Mirel CAX.ens").deleteFile(); }, health (1, 0, 0), health (1, 0, 0) },
        { "a file truncated", [this] { resource ("b.txt").replaceWithText ("res"); }, health (0, 0, 1), health (0, 0, 1) },
        { "same size, other content", [this] { resource ("b.txt").replaceWithText ("RESOURCE B"); }, health (0, 0, 0), health (0, 0, 1) },
        { "a file become a folder", [this] { resource ("a.txt").deleteFile(); resource ("a.txt").createDirectory(); }, health (0, 1, 0), health (0, 1, 0) },
        // Installed before the hub kept lists: only the items are looked at.
        { "no list, a file deleted", [this] { installer->manifestFileOf ("vardune").deleteFile(); resource ("a.txt").deleteFile(); }, health (0, 0, 0, false), health (0, 0, 0, false) },
        { "no list, bundle deleted", [this] { installer->manifestFileOf ("vardune").deleteFile(); vardune().deleteRecursively(); }, health (1, 0, 0, false), health (1, 0, 0, false) },
        { "a hand-edited list", [this] { installer->manifestFileOf ("vardune").replaceWithText (R"({"product": "vardune", "version": "1.0.0", "items": [{"path": "/etc", "files": [["passwd", 1, "00"]]}]})"); }, health (0, 0, 0, false), health (0, 0, 0, false) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Wipes the installed files, registry and lists, so the damage of one case can't reach the
        // next.
        ASSERT_TRUE (disk.deleteRecursively());
        ASSERT_EQ (installFiles ("vardune", "1.0.0", bundle, entries), Outcome::done());
        c.damage();

        // Both looks run on the same damage, so the quick one must leave the disk as it found it.
        EXPECT_EQ (describe (quick()), describe (c.quick));
        EXPECT_EQ (describe (deep()), describe (c.deep));
    }
}

TEST_F (ProductHealthTest, TheListFollowsTheRecordThroughUpdatesAndRemoval)
{
    ASSERT_EQ (installFiles ("vardune", "1.0.0", bundle, entries), Outcome::done());
    // The list's path depends on the id and not on the version, so the same file is read again
    // after the update.
    const auto list = installer->manifestFileOf ("vardune");
    const auto first = InstallManifest::read (list);
    ASSERT_TRUE (first.has_value());
    ASSERT_EQ (first->items.size(), 2u);
    EXPECT_EQ (first->items[0].files.size(), 3u);
    ASSERT_EQ (first->items[1].files.size(), 1u);
    // The path is relative to the item, so for an item that is itself a file nothing is left of
    // it. The size of 8 is the length of "ensemble".
    EXPECT_EQ (first->items[1].files[0].relative, "") << "an item that is one file";
    EXPECT_EQ (first->items[1].files[0].size, 8);
    EXPECT_EQ (first->items[1].files[0].sha256, sha256Of (folders.reaktorFolder.getChildFile ("Mirel CAX.ens")));

    // An update lists the new version's files only.
    ASSERT_EQ (installFiles ("vardune", "2.0.0", { bundle[0], bundle[3] }, entries), Outcome::done());
    const auto second = InstallManifest::read (list);
    ASSERT_TRUE (second.has_value());
    EXPECT_EQ (second->version, "2.0.0");
    // Of the three bundle files only the library is in version 2.0.0; an older entry left in the
    // list would count as a missing file.
    EXPECT_EQ (second->items[0].files.size(), 1u);
    EXPECT_FALSE (quick().isDamaged());

    // A list left by another version is set aside, not believed.
    ASSERT_TRUE (list.replaceWithText (first->toJson()));
    EXPECT_FALSE (quick().hasManifest);

    // A damaged product goes without a word about what was already gone.
    vardune().deleteRecursively();
    // Succeeds although the bundle is gone and the list no longer fits the record, so neither is
    // needed to remove a product. The list file goes too.
    EXPECT_EQ (installer->uninstall ("vardune"), Outcome::done());
    EXPECT_TRUE (registryIds().isEmpty());
    EXPECT_FALSE (list.exists());
    EXPECT_TRUE (installer->checkInstalledProducts().empty());
}

TEST_F (ProductHealthTest, TheDeepLookReportsProgressAndStopsOnCancel)
{
    std::vector<std::pair<juce::String, juce::String>> big;

    // Eight files of 3 MiB each, 24 MiB in all, so that there is enough to read for many reports
    // and for a cancel midway.
    for (int i = 0; i < 8; ++i)
        big.push_back ({ "Plugins/Vardune.vst3/Contents/" + juce::String (i) + ".bin", juce::String::repeatedString ("x", 3 << 20) });

    ASSERT_EQ (installFiles ("vardune", "1.0.0", big, {
                                                          { "Plugins/Vardune.vst3", "vst3" }
    }),
               Outcome::done());

    std::vector<double> seen;
    const auto health = installer->verifyProduct ("vardune", [&] (double f) { seen.push_back (f); }, nullptr);
    ASSERT_TRUE (health.has_value());
    EXPECT_FALSE (health->isDamaged());
    ASSERT_GE (seen.size(), 8u);
    // Equal neighbours are allowed; only a step back would fail.
    EXPECT_TRUE (std::is_sorted (seen.begin(), seen.end()));
    EXPECT_DOUBLE_EQ (seen.back(), 1.0);

    // Raised at a quarter: the look ends there, without an answer.
    std::atomic<bool> cancel { false };
    double last = 0;
    // The callback raises the flag itself, at the first report of 0.25 or more, which is two of
    // the eight equal files. The last report has to stay below 0.5, so the look must notice the
    // flag before two more files are read.
    EXPECT_FALSE (installer->verifyProduct ("vardune", [&] (double f) { last = f; cancel = f >= 0.25; }, &cancel).has_value());
    EXPECT_LT (last, 0.5);
    EXPECT_FALSE (installer->verifyProduct ("nothing", {}, nullptr).has_value()) << "not recorded";
}

} // namespace pellory
