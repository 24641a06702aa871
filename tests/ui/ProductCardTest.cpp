/*
 * Checks a product card on its own: its status and info lines, buttons, artwork clicks and painted
 * body. A card is built from recorded actions, a product and a shared hub state; refresh() hands
 * it a later state, which its buttons then follow. What a button asked for is read back from the
 * actions as text such as "install:a". Expected texts are French.
 */
#include "ui/ProductFixtures.h"
#include "ui/UiTestSupport.h"
#include "support/Sandbox.h"
#include "ui/Palette.h"
#include "ui/HubStateFixtures.h"
#include "ui/ProductCard.h"
#include "support/Utf8.h"

namespace pellory
{
namespace
{
} // namespace

// Both members outlive the cards, which are locals of the test bodies. The default state has
// neither product "a" installed nor a job for it, so its card starts at "Installer".
class ProductCardTest : public SandboxTest
{
protected:
    RecordingActions actions;
    std::shared_ptr<const HubState> state = stateWith();
};

TEST_F (ProductCardTest, StatusAndInfoLinesForProductsNotInstalled)
{
    struct Case
    {
        const char* name;
        Product product;
        juce::String status, info, buttons;
    };
    // A price of 4900 empties the info line, and the ensemble not offered names its folder instead
    // of "Gratuit". The category is matched by exact case: "Reaktor" in the last row gets the
    // plug-in's answer, "reaktor" in the row before does not.
    const Case cases[] = {
        { "free plug-in offered here", makeProduct ("a"), utf8 ("Non installé"), "Gratuit", "Installer|" },
        { "priced plug-in", makeProduct ("b", "plugin", true, 4900), utf8 ("Non installé"), "", "Installer|" },
        { "plug-in not offered here", makeProduct ("c", "plugin", false), utf8 ("Bientôt"), "Gratuit", "" },
        { "free ensemble offered here", makeProduct ("d", "reaktor"), utf8 ("Non installé"), "Gratuit", "Installer|" },
        { "ensemble not offered here", makeProduct ("e", "reaktor", false), utf8 ("Bientôt"),
         "Dans le dossier Ensembles de Reaktor 6", "" },
        { "capitalised category is a plug-in", makeProduct ("f", "Reaktor", false), utf8 ("Bientôt"), "Gratuit", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (statusText (*state, c.product), c.status);
        EXPECT_EQ (ProductCard::infoText (*state, c.product), c.info);

        ProductCard card (actions, c.product, state);
        EXPECT_EQ (labelsOf (card.getButtons()), c.buttons);
    }
}

TEST_F (ProductCardTest, ButtonsShareTheRowBelowTheText)
{
    ProductCard card (actions, makeProduct ("a"), state);
    card.setSize (300, 278);

    ASSERT_EQ (card.getButtons().size(), 1u);
    // With margins of 16 and a row 28 high, the width is 300 - 2 * 16 = 268 and the top is 278 -
    // 16 - 28 = 234. The same sums give 368 and 256 after the resize.
    EXPECT_EQ (card.getButtons()[0]->getBounds(), juce::Rectangle<int> (16, 234, 268, 28));
    EXPECT_TRUE ((bool) card.getButtons()[0]->getProperties()["primary"]) << "the first idle action is primary";

    card.setSize (400, 300);
    EXPECT_EQ (card.getButtons()[0]->getBounds(), juce::Rectangle<int> (16, 256, 368, 28));
}

TEST_F (ProductCardTest, RefreshKeepsButtonsWhoseLabelsAreUnchanged)
{
    ProductCard card (actions, makeProduct ("a"), state);
    // Kept only to compare addresses. The second refresh brings a state built anew with the same
    // content, which must not cost the card its button.
    auto* before = card.getButtons()[0].get();
    card.refresh (state);
    card.refresh (stateWith());

    ASSERT_EQ (card.getButtons().size(), 1u);
    EXPECT_EQ (card.getButtons()[0].get(), before);
    EXPECT_EQ (card.getChildren().size(), 1) << "no stray buttons left behind";
}

TEST_F (ProductCardTest, OnlyAClickOnTheArtworkOpensTheProduct)
{
    ProductCard card (actions, makeProduct ("a"), state);
    card.setSize (300, 278);
    int opened = 0;
    juce::String openedId;
    card.onOpen = [&] (const Product& p) {
        ++opened;
        openedId = p.id;
    };

    struct Case
    {
        const char* name;
        int y;
        bool dragged;
        bool opens;
    };
    // The artwork is 150 rows high, so 149 and 150 lie on either side of its lower edge. The drag
    // is released at y 60, inside the artwork, and must still open nothing.
    const Case cases[] = {
        { "top of the artwork",              0,   false, true  },
        { "last artwork row",                149, false, true  },
        { "first row under the artwork",     150, false, false },
        { "status line",                     190, false, false },
        { "drag that starts on the artwork", 60,  true,  false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        opened = 0;
        card.mouseUp (mouseEventAt (card, { 100, c.y }, c.dragged));
        EXPECT_EQ (opened, c.opens ? 1 : 0);
    }

    card.mouseUp (mouseEventAt (card, { 100, 10 }));
    EXPECT_EQ (openedId, "a");

    card.onOpen = nullptr;
    card.mouseUp (mouseEventAt (card, { 100, 10 })); // no owner: nothing happens
}

// The card draws the state it is given and acts through the actions it was given: what
// the first button says and does follows the installed version and the job of that state.
TEST_F (ProductCardTest, ButtonsFollowTheStateGivenAndActThroughTheActions)
{
    // The last flag tells a removal from an install: false leaves "Annuler" to press, true leaves
    // no button.
    const auto running = [] (bool removing) { return std::map<juce::String, Job> {
                                                  { "a", Job { "Step", 0.5, true, {}, removing } }
 }; };
    struct Case
    {
        const char* name;
        std::shared_ptr<const HubState> state;
        juce::String labels, status, firstAsks;
    };
    const Case cases[] = {
        { "not installed", stateWith(), "Installer|", utf8 ("Non installé"), "install:a" },
        { "installed, current", stateWith ({ { "a", "1.2.0" } }), utf8 ("Désinstaller|"), utf8 ("Installé · v1.2.0"), "uninstall:a" },
        { "an update", stateWith ({ { "a", "1.0.0" } }), utf8 ("Mettre à jour|Désinstaller|"), utf8 ("v1.0.0 → v1.2.0"), "install:a" },
        { "installing", stateWith ({}, running (false)), "Annuler|", "Step", "cancel:a" },
        { "another product's job", stateWith ({}, { { "b", Job { "Step", 0.5, true, {}, false } } }), "Installer|", utf8 ("Non installé"), "install:a" },
    };

    // One card passes through every case, so each refresh must also replace the buttons left by
    // the case before.
    ProductCard card (actions, makeProduct ("a"), state);
    card.setSize (300, 278);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        actions.asked.clear();
        card.refresh (c.state);
        EXPECT_EQ (labelsOf (card.getButtons()), c.labels);
        EXPECT_EQ (statusText (*c.state, card.getProduct()), c.status);
        // Stops the test before the next line would index an empty list. The handler is called
        // directly, without a mouse event or message loop.
        ASSERT_FALSE (card.getButtons().empty());
        card.getButtons()[0]->onClick();
        EXPECT_EQ (actions.asked.joinIntoString (","), c.firstAsks);
    }

    card.refresh (stateWith ({}, running (true)));
    EXPECT_TRUE (card.getButtons().empty()) << "a removal offers nothing";
}

TEST_F (ProductCardTest, PaintsARoundedBody)
{
    ProductCard card (actions, makeProduct ("a"), state);
    card.setSize (300, 278);
    const auto image = paintToImage (card);

    // The button row covers y 234 to 261, so only opacity is compared at 240; 270 lies in the 16
    // pixels under that row.
    EXPECT_EQ (image.getPixelAt (150, 240).getAlpha(), 0xff) << "card body";
    EXPECT_EQ (image.getPixelAt (150, 270), Palette::panel) << "the body under the buttons";
    EXPECT_EQ (image.getPixelAt (0, 277).getAlpha(), 0) << "rounded bottom corner";
    EXPECT_EQ (image.getPixelAt (299, 277).getAlpha(), 0);
}

} // namespace pellory
