/*
 * Runs a complete main component against scripted server answers and checks how the signed-in
 * views behave. Each test builds a SignedInHub with a catalogue and perhaps news, signs in, then
 * calls the buttons' onClick handlers and looks at cards, visibility, scroll positions or painted
 * pixels. Later server answers are tested by routing a new one and calling refresh, which waits
 * for the requests and notifies the window. The helpers at the top reduce cards, grid keys and
 * images to values that are easy to compare.
 */
#include "ui/ProductFixtures.h"
#include "ui/SignedInHub.h"
#include "ui/UiTestSupport.h"
#include "support/Sandbox.h"
#include "ui/Palette.h"
#include "ui/UiFont.h"
#include "support/Utf8.h"

namespace pellory
{
namespace
{

juce::StringArray idsOf (const std::vector<std::unique_ptr<ProductCard>>& cards)
{
    juce::StringArray ids;

    for (const auto& c : cards)
        ids.add (c->getProduct().id);

    return ids;
}

/** The horizontal extent of pixels that differ from the background in a band of rows. */
juce::Range<int> inkExtent (const juce::Image& image, juce::Rectangle<int> band, juce::Colour background)
{
    // The two ends start crossed over, so a band without any differing pixel leaves left greater
    // than right and gives an empty range.
    int left = band.getRight(), right = band.getX();

    for (int y = band.getY(); y < band.getBottom(); ++y)
        for (int x = band.getX(); x < band.getRight(); ++x)
            if (image.getPixelAt (x, y) != background)
            {
                left = juce::jmin (left, x);
                // The end is exclusive: a single differing pixel at x = 5 gives the range 5 to 6,
                // of length 1.
                right = juce::jmax (right, x + 1);
            }

    return left < right ? juce::Range<int> (left, right) : juce::Range<int>();
}

/** The main component's own painting, without its children (buttons lie over the sidebar). */
juce::Image paintOwnLayer (MainComponent& mc)
{
    // The frame's painting and the signed-in screen's own, over the whole window.
    juce::Image image (juce::Image::ARGB, mc.getWidth(), mc.getHeight(), true);
    juce::Graphics g (image);
    mc.paint (g);
    auto& screen = WindowDriver (mc).libraryScreen();

    // A hidden screen is left out, as it would be on the real window, so the image then holds only
    // the frame's painting.
    if (screen.isVisible())
        screen.paint (g);

    return image;
}

/** The grid key without each product's version and data signature: view, category, ids. */
juce::String keyIds (const juce::String& key)
{
    // The prefix is kept with its colon, and each entry is cut at its "@": "00:a@x|b@y|" becomes
    // "00:a|b|".
    juce::String ids = key.upToFirstOccurrenceOf (":", true, false);

    // A separator at the end of the key yields an empty last token, which is skipped so that no
    // lone bar is added.
    for (const auto& entry : juce::StringArray::fromTokens (key.fromFirstOccurrenceOf (":", false, false), "|", ""))
        if (entry.isNotEmpty())
            ids << entry.upToFirstOccurrenceOf ("@", false, false) << "|";

    return ids;
}

bool badgeShown (MainComponent& mc)
{
    return paintOwnLayer (mc).getPixelAt (179, 197) == Palette::text; // the badge's right end, past its text
}
} // namespace

using SignedInBehaviourTest = SandboxTest;

TEST_F (SignedInBehaviourTest, EachViewShowsItsOwnChildren)
{
    SignedInHub hub (sandbox.root(), productsAnswer ({ productJson ("a") }));
    ASSERT_TRUE (hub.signIn());
    auto& p = *hub.driver;

    // The steps run in order on one hub, so each starts from the view the step before it left.
    struct Step
    {
        const char* name;
        juce::TextButton& button;
        bool filters, grid, news;
    };
    // The fourth step calls the handler of a filter button that is hidden at that moment, which a
    // real click could not do. The news must stay in front, and the filter row must stay hidden
    // until a category is chosen.
    const Step steps[] = {
        { "grid",                       p.pluginsButton(),   true,  true,  false },
        { "updates",                    p.updatesButton(),   false, true,  false },
        { "news",                       p.newsButton(),      false, false, true  },
        { "filter clicked in the news", p.installedButton(), false, false, true  },
        { "ensembles",                  p.reaktorButton(),   true,  true,  false },
    };

    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.name);
        s.button.onClick();

        for (auto* b : { &p.pluginsButton(), &p.reaktorButton(), &p.updatesButton(), &p.newsButton(),
                         &p.shopButton(), &p.supportButton(), &p.signOutButton() })
            EXPECT_TRUE (b->isVisible()) << b->getButtonText();

        // The filter row belongs to the two category views: the updates use the same grid viewport
        // but show no filters.
        for (auto* b : { &p.allButton(), &p.installedButton(), &p.availableButton() })
            EXPECT_EQ (b->isVisible(), s.filters) << b->getButtonText();

        EXPECT_EQ (p.viewport().isVisible(), s.grid);
        EXPECT_EQ (p.newsViewport().isVisible(), s.news);
    }
}

TEST_F (SignedInBehaviourTest, CardsFollowTheCategoryInCatalogueOrder)
{
    // The category is compared with its case: "Reaktor" is not "reaktor", so x is listed among the
    // plug-ins. Products p2 and r2 are not offered on this platform and are listed all the same.
    SignedInHub hub (sandbox.root(),
                     productsAnswer ({ productJson ("p1"), productJson ("r1", "reaktor"), productJson ("x", "Reaktor"),
                                       productJson ("p2", "plugin", false), productJson ("r2", "reaktor", false) }));
    ASSERT_TRUE (hub.signIn());
    auto& p = *hub.driver;

    EXPECT_EQ (idsOf (p.cards()), juce::StringArray ({ "p1", "x", "p2" }));
    // The first digit of the key is the filter and the second the category, so "00" is all
    // plug-ins, "01" all ensembles and "21" the available ensembles.
    EXPECT_EQ (keyIds (p.gridKey()), "00:p1|x|p2|");
    EXPECT_EQ (p.cards()[0]->getParentComponent(), &p.gridContent());

    p.reaktorButton().onClick();
    EXPECT_EQ (idsOf (p.cards()), juce::StringArray ({ "r1", "r2" }));
    EXPECT_EQ (keyIds (p.gridKey()), "01:r1|r2|");

    p.availableButton().onClick();
    EXPECT_EQ (idsOf (p.cards()), juce::StringArray ({ "r1", "r2" })) << "nothing installed: all available";
    EXPECT_EQ (keyIds (p.gridKey()), "21:r1|r2|");

    p.installedButton().onClick();
    EXPECT_TRUE (p.cards().empty());
    // Cards are the grid's only children, so none may be left behind when the list is empty.
    EXPECT_EQ (p.gridContent().getNumChildComponents(), 0);
}

TEST_F (SignedInBehaviourTest, CardsAreRebuiltOnlyWhenTheShownSetChanges)
{
    SignedInHub hub (sandbox.root(), productsAnswer ({ productJson ("a"), productJson ("b") }));
    ASSERT_TRUE (hub.signIn());
    auto& p = *hub.driver;
    ASSERT_EQ (p.cards().size(), 2u);

    // A SafePointer turns null when its component is deleted. A plain address could match by
    // chance if a new card were allocated where the old one had been.
    juce::Component::SafePointer<ProductCard> first (p.cards()[0].get());
    juce::Component::SafePointer<juce::TextButton> firstButton (p.cards()[0]->getButtons()[0].get());
    p.notify();
    p.notify();
    EXPECT_EQ (first.getComponent(), p.cards()[0].get()) << "same key: the cards stay";
    EXPECT_NE (firstButton.getComponent(), nullptr) << "and so do their buttons";

    // The new route is only used by the next request, so nothing changes before refresh runs. The
    // two products have the same data as before and only their order differs.
    hub.script.route ("/v1/products", 200, productsAnswer ({ productJson ("b"), productJson ("a") }));
    ASSERT_TRUE (hub.refresh());
    EXPECT_EQ (idsOf (p.cards()), juce::StringArray ({ "b", "a" })) << "a new order";
    EXPECT_EQ (first.getComponent(), p.cards()[1].get()) << "a card follows its product";
    // Keeping the card is not enough: it must also move to the second cell, where its product now
    // is.
    EXPECT_EQ (first->getBounds(), p.gridContent().boundsOf (1));

    juce::Component::SafePointer<ProductCard> again (p.cards()[0].get());
    p.allButton().onClick();
    EXPECT_EQ (again.getComponent(), p.cards()[0].get()) << "a view action keeps the cards of unchanged products";
    EXPECT_EQ (p.gridContent().getNumChildComponents(), 2);
}

TEST_F (SignedInBehaviourTest, CardArtworkOpensThePanelAndViewsKeepItOpen)
{
    SignedInHub hub (sandbox.root(), productsAnswer ({ productJson ("a"), productJson ("r", "reaktor") }));
    ASSERT_TRUE (hub.signIn());
    auto& p = *hub.driver;
    auto& card = *p.cards()[0];

    // The position is in the card's own coordinates and falls on its artwork. Calling mouseUp
    // directly needs no real pointer or window.
    card.mouseUp (mouseEventAt (card, { 40, 40 }));
    ASSERT_TRUE (p.detailPanel().isVisible());
    EXPECT_EQ (p.detailPanel().getProduct().id, "a");
    // The panel takes the right 440 pixels of the 1000 by 680 window, below the top 44 rows: 560 +
    // 440 = 1000 and 44 + 636 = 680.
    EXPECT_EQ (p.detailPanel().getBounds(), juce::Rectangle<int> (560, 44, 440, 636));

    // Some of these views do not list product "a" at all, and the panel must stay open on it even
    // there. The notify after each click is the update that could wrongly close it.
    for (auto* b : { &p.reaktorButton(), &p.updatesButton(), &p.newsButton(), &p.pluginsButton(),
                     &p.availableButton() })
    {
        SCOPED_TRACE (b->getButtonText());
        b->onClick();
        p.notify();
        EXPECT_TRUE (p.detailPanel().isVisible());
    }

    EXPECT_EQ (labelsOf (p.detailPanel().getButtons()), "Installer|") << "refreshed while open";

    // This point is near the panel's top right corner, 400 of its 440 pixels across, where a click
    // closes it.
    p.detailPanel().mouseUp (mouseEventAt (p.detailPanel(), { 400, 20 }));
    EXPECT_FALSE (p.detailPanel().isVisible());
    p.notify();
    EXPECT_FALSE (p.detailPanel().isVisible()) << "a rebuild does not reopen it";
}

TEST_F (SignedInBehaviourTest, SigningOutInTheUpdatesViewAndInAgainReturnsToIt)
{
    SignedInHub hub (sandbox.root(), productsAnswer ({ productJson ("a") }));
    ASSERT_TRUE (hub.signIn());
    auto& p = *hub.driver;

    // The category is set before the updates view is opened, so that there are two separate values
    // to find again after signing in.
    p.reaktorButton().onClick();
    p.updatesButton().onClick();
    p.signOutButton().onClick();

    // No message loop has run since the click, so signing out and switching the screen both have
    // to happen inside the handler.
    EXPECT_FALSE (hub.controller().isSignedIn());
    EXPECT_FALSE (p.signOutButton().isVisible()) << "signed-out screen at once";
    EXPECT_FALSE (p.viewport().isVisible());
    EXPECT_TRUE (p.folderButtons().isEmpty());

    ASSERT_TRUE (hub.signIn());
    EXPECT_EQ (p.filter(), LibraryScreen::showUpdates);
    EXPECT_EQ (p.category(), LibraryScreen::reaktorCategory);
    // The updates view lights only its own button, although the category remembered underneath is
    // still Reaktor.
    EXPECT_TRUE (p.updatesButton().getToggleState());
    EXPECT_FALSE (p.reaktorButton().getToggleState());
    EXPECT_FALSE (p.allButton().isVisible());
    EXPECT_TRUE (p.viewport().isVisible());
}

TEST_F (SignedInBehaviourTest, BadgeGoesWithTheNewsViewAndComesBackWithNewerNews)
{
    SignedInHub hub (sandbox.root(), productsAnswer ({}), newsAnswer ({ newsJson ("1", 1700000000) }));
    ASSERT_TRUE (hub.signIn());
    auto& p = *hub.driver;

    EXPECT_TRUE (badgeShown (*hub.mc)) << "unseen news";

    // Opening the news is what marks them as seen, so the badge stays away after leaving the view
    // again.
    p.newsButton().onClick();
    EXPECT_FALSE (badgeShown (*hub.mc)) << "never in the news view";
    p.pluginsButton().onClick();
    EXPECT_FALSE (badgeShown (*hub.mc)) << "seen";

    // The old item is still in the answer, now second. What brings the badge back is a first item
    // with a later time, 1700000100 against 1700000000.
    hub.script.route ("/v1/news", 200, newsAnswer ({ newsJson ("2", 1700000100), newsJson ("1", 1700000000) }));
    ASSERT_TRUE (hub.refresh());
    EXPECT_TRUE (badgeShown (*hub.mc)) << "a newer first item";
}

TEST_F (SignedInBehaviourTest, EmptyGridExplainsWhy)
{
    // The expected width is measured with a font of this size and then compared with the painted
    // pixels, so a change of the text's size on the screen has to be repeated here.
    const auto font = uiFont (10.0f, false);
    const auto widthOf = [&] (const char* text) { return font.getStringWidthFloat (utf8 (text)); };
    const juce::Rectangle<int> band (200, 380, 800, 16); // the text is centred on y = 388

    struct Case
    {
        const char* name;
        juce::String catalogue;
        bool news;
        // Null means that the band must stay blank.
        const char* text;
    };
    const Case cases[] = {
        { "empty catalogue",            productsAnswer ({}),                               false, "Aucun produit pour le moment." },
        { "nothing in this view",       productsAnswer ({ productJson ("r", "reaktor") }), false, "Rien \xc3\xa0 afficher ici."   },
        { "news view has its own text", productsAnswer ({}),                               true,  nullptr                         },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case has its own sandbox, so a catalogue stored by one hub cannot show up in the
        // next.
        Sandbox box;
        SignedInHub hub (box.root(), c.catalogue);
        ASSERT_TRUE (hub.signIn());

        if (c.news)
            hub.driver->newsButton().onClick();

        const auto image = paintOwnLayer (*hub.mc);
        const auto ink = inkExtent (image, band, Palette::window);

        if (c.text == nullptr)
        {
            EXPECT_TRUE (ink.isEmpty()) << ink.getStart() << " to " << ink.getEnd();
            continue;
        }

        // The measured width includes the small blank margins around the letters and the painted
        // extent does not, hence the tolerance of three pixels.
        EXPECT_NEAR (ink.getLength(), widthOf (c.text), 3.0f);
        // The content area runs from the sidebar's edge at 200 to the window's at 1000, so its
        // middle is 600.
        EXPECT_NEAR (ink.getStart() + ink.getLength() / 2, 600, 2) << "centred in the content area";
        EXPECT_TRUE (hub.driver->allButton().isVisible()) << "filters stay";
    }
}

TEST_F (SignedInBehaviourTest, OfflineNoteWhenTheCatalogueCannotBeFetched)
{
    SignedInHub hub (sandbox.root(), productsAnswer ({ productJson ("a") }));
    ASSERT_TRUE (hub.signIn());
    // The part of the top strip where the note is drawn. Its background is the sidebar's colour,
    // so before the failure the area must hold nothing else.
    const juce::Rectangle<int> note (660, 12, 300, 30);

    EXPECT_TRUE (inkExtent (paintOwnLayer (*hub.mc), note, Palette::sidebar).isEmpty());

    hub.script.route ("/v1/products", 503, "{}");
    // A true result only says that the requests have ended, not that they succeeded, so it is
    // expected with the 503 answer too.
    ASSERT_TRUE (hub.refresh());
    ASSERT_TRUE (hub.controller().isOffline());

    const auto ink = inkExtent (paintOwnLayer (*hub.mc), note, Palette::sidebar);
    EXPECT_FALSE (ink.isEmpty());
    // The right edge of the area is 660 + 300 = 960; the note's text has to end there whatever its
    // length.
    EXPECT_NEAR (ink.getEnd(), 960, 2) << "right-aligned";
    EXPECT_EQ (hub.driver->cards().size(), 1u) << "the cached catalogue stays";
}

TEST_F (SignedInBehaviourTest, EachViewOpensAtItsTop)
{
    // Enough of both categories and news for every list to scroll.
    juce::StringArray products, news;

    // At the default window size the grid has two columns, so twelve cards of one category make
    // six rows, more than fit the view.
    for (int i = 0; i < 12; ++i)
    {
        products.add (productJson ("p" + juce::String (i)));
        products.add (productJson ("r" + juce::String (i), "reaktor"));
        news.add (newsJson ("n" + juce::String (i), 1700000000 + i));
    }

    SignedInHub hub (sandbox.root(), productsAnswer (products), newsAnswer (news));
    ASSERT_TRUE (hub.signIn());
    auto& p = *hub.driver;

    struct Step
    {
        const char* name;
        juce::Button* button;
    };
    // The order matters: each name gives the view the step starts from, which is the one the
    // previous step ended in. The first starts from the plug-ins shown after signing in.
    const Step steps[] = {
        { "plug-ins to ensembles", &p.reaktorButton()   },
        { "ensembles to plug-ins", &p.pluginsButton()   },
        { "plug-ins to available", &p.availableButton() },
        { "available to all",      &p.allButton()       },
        { "plug-ins to news",      &p.newsButton()      },
        { "news to ensembles",     &p.reaktorButton()   },
        { "ensembles to news",     &p.newsButton()      },
        { "news to plug-ins",      &p.pluginsButton()   },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        // The view left behind is scrolled down as far as it goes.
        for (auto* v : { &p.viewport(), &p.newsViewport() })
            if (v->isVisible())
                v->setViewPosition (0, 100000);

        // The huge position is limited by the viewport to the last one possible, which is 0 if the
        // content fits. This check stops the test from passing with lists too short to scroll.
        ASSERT_TRUE (p.viewport().getViewPositionY() > 0 || p.newsViewport().getViewPositionY() > 0)
            << "the fixture scrolls";
        step.button->onClick();

        // Both positions are checked, the hidden list's included, so a view cannot keep an old
        // offset for its next showing.
        EXPECT_EQ (p.viewport().getViewPositionY(), 0);
        EXPECT_EQ (p.newsViewport().getViewPositionY(), 0);
    }
}

} // namespace pellory
