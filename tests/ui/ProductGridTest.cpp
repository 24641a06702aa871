#include "ui/ProductFixtures.h"
#include "ui/SignedInHub.h"
#include "ui/UiTestSupport.h"
#include "support/Sandbox.h"
#include "ui/Palette.h"
#include <set>

namespace pellory
{
namespace
{
juce::String catalogueOf (int count)
{
    juce::StringArray products;

    for (int i = 0; i < count; ++i)
        products.add (productJson (juce::String (i)));

    return productsAnswer (products);
}

/** Every card sits where its product's index puts it, and shows that product. */
void expectCardsInPlace (MainComponentProbe& p)
{
    auto& grid = p.gridContent();

    for (auto& card : p.cards())
    {
        const auto index = card->getProduct().id.getIntValue();
        SCOPED_TRACE ("product " + card->getProduct().id);
        EXPECT_EQ (card->getBounds(), grid.boundsOf (index));
        EXPECT_EQ (card->getParentComponent(), &grid);
        EXPECT_TRUE (card->isVisible());
    }
}

/** Records which areas of the window each paint reached, from a transparent top layer. */
struct PaintRecorder final : public juce::Component
{
    PaintRecorder() { setInterceptsMouseClicks (false, false); }

    void paint (juce::Graphics& g) override
    {
        ++paints;

        for (int i = 0; i < watched.size(); ++i)
            if (g.clipRegionIntersects (watched.getReference (i)))
                reached.addIfNotAlreadyThere (i);
    }

    juce::Array<juce::Rectangle<int>> watched;
    juce::Array<int> reached;
    int paints = 0; // any paint at all
};

struct ShownWindow
{
    explicit ShownWindow (MainComponent& mc) : window ("Pellory", Palette::window, 0)
    {
        window.setUsingNativeTitleBar (false);
        window.setTitleBarHeight (0);
        window.setContentNonOwned (&mc, true);
        window.Component::addAndMakeVisible (recorder);
        recorder.setBounds (mc.getBounds());
        recorder.setAlwaysOnTop (true);
        window.setVisible (true);
    }

    ~ShownWindow() { window.clearContentComponent(); }

    /** Lets the window paint whatever is pending, as it would on its own. */
    void paintNow()
    {
        if (auto* peer = window.getPeer())
            peer->performAnyPendingRepaintsNow();

        runMessageLoopUntil ([] { return false; }, 300);
    }

    juce::DocumentWindow window;
    PaintRecorder recorder;
};

bool noDisplay() { return juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty(); }
} // namespace

using ProductGridTest = SandboxTest;

TEST_F (ProductGridTest, ALargeCatalogueHasCardsOnlyNearTheViewAndReusesThem)
{
    constexpr int count = 3000;
    SignedInHub hub (sandbox.root(), catalogueOf (count));
    ASSERT_TRUE (hub.signIn());
    auto& p = *hub.probe;
    auto& grid = p.gridContent();
    auto& viewport = p.viewport();

    ASSERT_EQ (grid.getNumProducts(), count);
    const auto columns = (grid.getWidth() - 20) / ProductGrid::columnStep;
    ASSERT_EQ (columns, 2) << "the window's default size";
    EXPECT_EQ (grid.getHeight(), (count / columns) * ProductGrid::rowStep + 32) << "the grid is as tall as all rows";

    // Rows in view, plus one either side.
    const auto rowsInView = viewport.getViewHeight() / ProductGrid::rowStep + 2;
    const auto most = (size_t) ((rowsInView + 2) * columns);
    EXPECT_LE (p.cards().size(), most);
    EXPECT_EQ (p.cards().front()->getProduct().id, "0");
    expectCardsInPlace (p);

    // Scrolling down the whole grid: the cards follow and are reused, never one per product.
    std::set<ProductCard*> seen;
    int scrolls = 0;

    for (int y = 0; y < grid.getHeight(); y += 137, ++scrolls)
    {
        viewport.setViewPosition (0, y);
        ASSERT_LE (p.cards().size(), most) << "at " << y;

        for (auto& card : p.cards())
            seen.insert (card.get());

        // The products in view have their cards.
        const auto top = viewport.getViewPositionY();
        const auto firstInView = juce::jmax (0, (top - 16) / ProductGrid::rowStep) * columns;
        const auto lastInView = juce::jmin (count - 1, ((top + viewport.getViewHeight() - 16) / ProductGrid::rowStep + 1) * columns - 1);

        for (int index : { firstInView, lastInView })
        {
            const auto id = juce::String (index);
            EXPECT_TRUE (std::any_of (p.cards().begin(), p.cards().end(), [&] (auto& c) { return c->getProduct().id == id; }))
                << "product " << index << " at " << y;
        }
    }

    EXPECT_GT (scrolls, 3000);
    EXPECT_LE (seen.size(), most * 2) << "cards are reused as the view scrolls";
    EXPECT_EQ (p.cards().back()->getProduct().id, juce::String (count - 1));
    expectCardsInPlace (p);

    // A view switch at the bottom: the grid and its cards start again from the top.
    p.installedButton().onClick();
    EXPECT_TRUE (p.cards().empty());
    p.allButton().onClick();
    EXPECT_EQ (grid.getNumProducts(), count);
    expectCardsInPlace (p);
    EXPECT_LE (p.cards().size(), most);
}

TEST_F (ProductGridTest, OnlyWhatChangedIsPaintedAgain)
{
    if (noDisplay())
        GTEST_SKIP() << "no DISPLAY: run under Xvfb";

    SignedInHub hub (sandbox.root(), catalogueOf (40));
    ASSERT_TRUE (hub.signIn());
    auto& p = *hub.probe;
    ShownWindow shown (*hub.mc);
    auto& recorder = shown.recorder;
    ASSERT_TRUE (runMessageLoopUntil ([&] { return recorder.paints > 0; })) << "the window is painted";

    // Cards 0 to 3 are in view (the last two in part): watch what of them shows.
    const auto viewArea = p.viewport().getScreenBounds();

    for (int i = 0; i < 4; ++i)
    {
        const auto shownPart = p.cards()[(size_t) i]->getScreenBounds().getIntersection (viewArea);
        ASSERT_FALSE (shownPart.isEmpty());
        recorder.watched.add (shownPart - shown.window.getScreenPosition());
    }
    shown.paintNow();
    recorder.reached.clear();

    // Broadcasts with nothing new paint nothing.
    for (int i = 0; i < 3; ++i)
        p.notify();

    shown.paintNow();
    EXPECT_TRUE (recorder.reached.isEmpty()) << "no card is painted again";

    // Another hub installs product 2: its card, and the outcome line, are painted; not the others.
    const auto registry = InstallFolders::underRoot (sandbox.root()).registryFile;
    ASSERT_TRUE (registry.getParentDirectory().createDirectory());
    ASSERT_TRUE (registry.replaceWithText (R"({"2": {"version": "1.2.0", "paths": []}})"));
    p.notify();
    shown.paintNow();

    EXPECT_EQ (labelsOf (p.cards()[2]->getButtons()), juce::String::fromUTF8 ("Désinstaller|"));
    EXPECT_TRUE (recorder.reached.contains (2)) << "the changed card";

    for (int i : { 0, 1, 3 })
        EXPECT_FALSE (recorder.reached.contains (i)) << "card " << i << " has not changed";
}

} // namespace pellory
