#include "ui/ProductFixtures.h"
#include "ui/SignedInHub.h"
#include "ui/UiTestSupport.h"
#include "support/Sandbox.h"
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
void expectCardsInPlace (WindowDriver& p)
{
    auto& grid = p.gridContent();
    ASSERT_FALSE (p.cards().empty()) << "a loop over no card checks nothing";

    for (auto& card : p.cards())
    {
        const auto index = card->getProduct().id.getIntValue();
        SCOPED_TRACE ("product " + card->getProduct().id);
        EXPECT_EQ (card->getBounds(), grid.boundsOf (index));
        EXPECT_EQ (card->getParentComponent(), &grid);
        EXPECT_TRUE (card->isVisible());
    }
}

/** Records every area that the component or anything inside it asks to have repainted. A
    cached image of the top component is told of each request, wherever it comes from; the test
    needs no window, so nothing the display does (exposures, other windows) is counted. */
struct RepaintRecorder final : public juce::CachedComponentImage
{
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        whole = true;
        return true;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        areas.add (area);
        return true;
    }
    void releaseResources() override {}

    bool reached (juce::Rectangle<int> area) const { return whole || areas.intersects (area); }
    bool covered (juce::Rectangle<int> area) const { return whole || areas.containsRectangle (area); }
    void clear()
    {
        areas.clear();
        whole = false;
    }

    juce::RectangleList<int> areas;
    bool whole = false;
};

} // namespace

using ProductGridTest = SandboxTest;

TEST_F (ProductGridTest, ALargeCatalogueHasCardsOnlyNearTheViewAndReusesThem)
{
    constexpr int count = 3000;
    SignedInHub hub (sandbox.root(), catalogueOf (count));
    ASSERT_TRUE (hub.signIn());
    auto& p = *hub.driver;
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
    SignedInHub hub (sandbox.root(), catalogueOf (40));
    ASSERT_TRUE (hub.signIn());
    auto& p = *hub.driver;
    auto& mc = *hub.mc;
    mc.setVisible (true);
    auto* recorder = new RepaintRecorder();
    mc.setCachedComponentImage (recorder); // owned by the component from here on
    recorder->clear(); // setting it repaints everything once

    // Cards 0 to 3 are in view (the last two in part): watch what of them shows.
    juce::Array<juce::Rectangle<int>> cards;

    for (int i = 0; i < 4; ++i)
    {
        auto& card = *p.cards()[(size_t) i];
        const auto shownPart = mc.getLocalArea (&card, card.getLocalBounds()).getIntersection (p.viewport().getBounds());
        ASSERT_FALSE (shownPart.isEmpty());
        cards.add (shownPart);
    }

    // Broadcasts with nothing new repaint nothing.
    for (int i = 0; i < 3; ++i)
        p.notify();

    EXPECT_FALSE (recorder->whole);
    EXPECT_TRUE (recorder->areas.isEmpty()) << recorder->areas.getBounds().toString();

    // Another hub installs product 2: its card, and the outcome line, are repainted; not the others.
    const auto registry = InstallFolders::underRoot (sandbox.root()).registryFile;
    ASSERT_TRUE (registry.getParentDirectory().createDirectory());
    ASSERT_TRUE (registry.replaceWithText (R"({"2": {"version": "1.2.0", "paths": []}})"));
    p.notify();

    EXPECT_EQ (labelsOf (p.cards()[2]->getButtons()), juce::String::fromUTF8 ("Désinstaller|"));
    EXPECT_TRUE (recorder->reached (cards.getReference (2))) << "the changed card";
    EXPECT_TRUE (recorder->reached ({ 0, 0, mc.getWidth(), 56 })) << "the outcome line";

    for (int i : { 0, 1, 3 })
        EXPECT_FALSE (recorder->reached (cards.getReference (i))) << "card " << i << " has not changed";

    // Signing out and in again to the same screen: the signed-out form, painted over the whole
    // window, must not stay in places nothing else repaints.
    p.signOutButton().onClick();
    recorder->clear();
    ASSERT_TRUE (hub.signIn());
    EXPECT_TRUE (recorder->covered (mc.getLocalBounds())) << "the whole signed-in screen is painted again";
}

} // namespace pellory
