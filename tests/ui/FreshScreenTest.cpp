/*
 * Checks that the screen follows changes that come from outside it: a new catalogue, the end of a
 * session, more news than fit, and a registry that changes with or without a job running.
 * SignedInHub supplies scripted server answers, and its driver reaches the cards, the panel and
 * the form. After a direct change to the registry or the controller, the tests call notify so that
 * the interface takes it up.
 */
#include "ui/ProductFixtures.h"
#include "ui/SignedInHub.h"
#include "ui/UiTestSupport.h"
#include "support/Sandbox.h"
#include <atomic>
#include "support/Utf8.h"
#include "support/InstalledRegistry.h"

namespace pellory
{
using FreshScreenTest = SandboxTest;

TEST_F (FreshScreenTest, ANewerCatalogueWithTheSameIdsReachesCardsAndPanel)
{
    // Written before the hub is created, so product "a" already counts as installed when the first
    // catalogue arrives.
    writeRegistry (sandbox.root(), {
                                       { "a", "1.2.0" }
    });
    SignedInHub hub (sandbox.root(), productsAnswer ({ productJson ("a", "plugin", true, 0, "1.2.0"), productJson ("b") }));
    ASSERT_TRUE (hub.signIn());
    auto& p = *hub.driver;
    ASSERT_EQ (p.cards().size(), 2u);
    EXPECT_EQ (labelsOf (p.cards()[0]->getButtons()), utf8 ("Désinstaller|"));
    // Opens the detail panel through the card. It stays open during the steps below, so both views
    // have to be updated.
    p.cards()[0]->mouseUp (mouseEventAt (*p.cards()[0], { 40, 40 }));
    ASSERT_TRUE (p.detailPanel().isVisible());

    struct Step
    {
        const char* name;
        juce::String catalogue;
        const char* version;
        const char* name_;
        const char* labels;
    };
    // The second catalogue keeps version 1.3.0 and the same ids but changes the name. A comparison
    // of ids and versions alone would miss it and leave the old name on screen.
    const Step steps[] = {
        { "a new release",            productsAnswer ({ productJson ("a", "plugin", true, 0, "1.3.0"), productJson ("b") }),
         "1.3.0", "Product a", "Mettre à jour|Désinstaller|" },
        { "same version, other data", R"({"products":[{"id":"a","name":"Renamed","version":"1.3.0","category":"plugin","price":{"currency":"EUR","cents":0},"platforms":[")" + platformTag() + R"("]},)" + productJson ("b") + "]}",
         "1.3.0", "Renamed",   "Mettre à jour|Désinstaller|" },
    };

    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.name);
        // The scripted answer has to be replaced before the refresh that fetches it.
        hub.script.route ("/v1/products", 200, s.catalogue);
        ASSERT_TRUE (hub.refresh());
        ASSERT_EQ (p.cards().size(), 2u);
        EXPECT_EQ (p.cards()[0]->getProduct().version, s.version);
        EXPECT_EQ (p.cards()[0]->getProduct().name, s.name_);
        EXPECT_EQ (labelsOf (p.cards()[0]->getButtons()), utf8 (s.labels)) << "in the \"Tous\" view";
        EXPECT_EQ (statusText (*hub.controller().getState(), p.cards()[0]->getProduct()), utf8 ("v1.2.0 → v") + s.version);

        ASSERT_TRUE (p.detailPanel().isVisible());
        EXPECT_EQ (p.detailPanel().getProduct().version, s.version);
        EXPECT_EQ (p.detailPanel().getProduct().name, s.name_);
        EXPECT_EQ (labelsOf (p.detailPanel().getButtons()), utf8 (s.labels));
    }

    // Unchanged data keeps the very same cards.
    juce::Component::SafePointer<ProductCard> kept (p.cards()[0].get());
    ASSERT_TRUE (hub.refresh());
    EXPECT_EQ (kept.getComponent(), p.cards()[0].get());
}

TEST_F (FreshScreenTest, SigningOutClosesThePanelAndEmptiesThePasswords)
{
    SignedInHub hub (sandbox.root(), productsAnswer ({ productJson ("a") }));
    auto& p = *hub.driver;
    // The fields are filled before signing in, so there is something to empty later. The address
    // is expected to survive the sign-out and the two passwords are not.
    p.emailEditor().setText ("user@example.com");
    p.passwordEditor().setText ("secret-password");
    p.confirmEditor().setText ("secret-password");
    ASSERT_TRUE (hub.signIn());

    p.cards()[0]->mouseUp (mouseEventAt (*p.cards()[0], { 40, 40 }));
    ASSERT_TRUE (p.detailPanel().isVisible());

    p.signOutButton().onClick();
    EXPECT_FALSE (p.detailPanel().isVisible()) << "it would cover the form and act without a session";
    EXPECT_TRUE (p.passwordEditor().isEmpty());
    EXPECT_TRUE (p.confirmEditor().isEmpty());
    EXPECT_EQ (p.emailEditor().getText(), "user@example.com");

    // Typed again so that the last check of this test has a password to find emptied.
    p.passwordEditor().setText ("typed again");
    ASSERT_TRUE (hub.signIn());
    EXPECT_FALSE (p.detailPanel().isVisible()) << "not back after signing in again";
    EXPECT_FALSE (p.hasFormFields());

    // A session that ends without the button (refused renewal) does the same.
    p.cards()[0]->mouseUp (mouseEventAt (*p.cards()[0], { 40, 40 }));
    // Ends the session in the controller without the button's own handler, so the clean-up has to
    // come from the notification that follows.
    hub.controller().signOut();
    p.notify();
    EXPECT_FALSE (p.detailPanel().isVisible());
    EXPECT_TRUE (p.passwordEditor().isEmpty());
}

TEST_F (FreshScreenTest, NewsScrollsWhenItemsOverflow)
{
    juce::StringArray items;

    // The times fall by one second per item, so the items are already in order from newest to
    // oldest and item 6 is the last row.
    for (int i = 0; i < 7; ++i)
        items.add (newsJson (juce::String (i), 1700000000 - i, "https://example.com/" + juce::String (i)));

    SignedInHub hub (sandbox.root(), productsAnswer ({}), newsAnswer (items));
    ASSERT_TRUE (hub.signIn());
    auto& p = *hub.driver;
    p.newsButton().onClick();

    auto& vp = p.newsViewport();
    ASSERT_TRUE (vp.isVisible());
    EXPECT_EQ (vp.getBounds(), juce::Rectangle<int> (200, 56, 800, 624));
    EXPECT_EQ (p.newsView().getHeight(), NewsView::contentHeight (7));
    EXPECT_GT (p.newsView().getHeight(), vp.getHeight());
    EXPECT_TRUE (vp.canScrollVertically());

    // The last item can be brought into view, and its row still opens its own link.
    vp.setViewPosition (0, p.newsView().getHeight() - vp.getViewHeight());
    // Rows are 84 pixels high and start every 108, after a margin of 20. The seventh ends at 20 +
    // 648 + 84 = 752, below the 624 pixels of the viewport.
    const auto lastCardBottom = 20 + 108 * 6 + 84;
    EXPECT_LE (lastCardBottom, vp.getViewPositionY() + vp.getViewHeight());
    // The click is at y = 708 in the content's own coordinates, inside the last row, which runs
    // from 668 to 752.
    p.newsView().mouseUp (mouseEventAt (p.newsView(), { 300, 20 + 108 * 6 + 40 }));
    EXPECT_EQ (hub.opened, juce::StringArray ({ "https://example.com/6" }));

    EXPECT_EQ (p.newsView().getItemComponents().size(), 7u);
}

// A card that leaves the filtered view cannot show its own result, so the status line reports it.
TEST_F (FreshScreenTest, OutcomeOnTheStatusLineWhenACardLeavesTheView)
{
    SignedInHub hub (sandbox.root(), productsAnswer ({ productJson ("a", "plugin", true, 0, "1.2.0") }));
    ASSERT_TRUE (hub.signIn());
    auto& p = *hub.driver;
    p.availableButton().onClick();
    ASSERT_EQ (p.cards().size(), 1u);

    struct Step
    {
        const char* name;
        std::function<void()> filterClick;
        std::vector<std::pair<juce::String, juce::String>> registry;
        const char* text;
    };
    // The steps build on each other and must keep their order: no entry, then 1.0.0, then 1.2.0,
    // then none again. The wording follows from the difference between two successive registries,
    // and the second step changes the filter first so that the card is in view.
    const Step steps[] = {
        { "installed: leaves \"Disponibles\"", [&] {},                                 { { "a", "1.0.0" } }, "« Product a » installé."    },
        { "updated",                           [&] { p.installedButton().onClick(); }, { { "a", "1.2.0" } }, "« Product a » mis à jour."  },
        { "uninstalled: leaves \"Installés\"", [&] {},                                 {},                   "« Product a » désinstallé." },
    };

    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.name);
        s.filterClick();
        writeRegistry (sandbox.root(), s.registry);
        p.notify();
        EXPECT_EQ (p.outcomeText(), utf8 (s.text));
    }

    EXPECT_TRUE (p.cards().empty()) << "the card has left the view";

    p.signOutButton().onClick();
    EXPECT_TRUE (p.outcomeText().isEmpty()) << "not shown to the next account";
}

TEST_F (FreshScreenTest, OutcomeOfAJobWhoseRegistryChangesBeforeItEnds)
{
    // The download request is held until released, so the job is still running when the
    // registry changes, as at the end of a real install.
    std::atomic<bool> release { false };
    SignedInHub hub (sandbox.root(), productsAnswer ({ productJson ("a") }));
    hub.script.answerWith ([&] (const RecordedCall&) {
        while (! release.load())
            juce::Thread::sleep (5);

        return HttpResponse { 503, "{}" };
    });
    // Declared after the hub and therefore destroyed before it. If an ASSERT ends the test early,
    // the flag is still set and the waiting request can finish before the hub is taken down.
    struct ReleaseAtEnd
    {
        std::atomic<bool>& flag;
        ~ReleaseAtEnd() { flag = true; }
    } releaseAtEnd { release };
    ASSERT_TRUE (hub.signIn());
    auto& p = *hub.driver;

    hub.controller().install (p.cards()[0]->getProduct());
    // The registry changes while the job is still held. The outcome must wait for the job's end,
    // and the change must not be forgotten by then.
    writeRegistry (sandbox.root(), {
                                       { "a", "1.2.0" }
    });
    p.notify();
    EXPECT_TRUE (p.outcomeText().isEmpty()) << "not while the job runs";

    release = true;
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! hub.controller().getJob ("a").running; }));
    p.notify();
    // The released request is answered with 503, yet the outcome reads as installed: it is taken
    // from the change in the registry and not from the download's answer.
    EXPECT_EQ (p.outcomeText(), utf8 ("« Product a » installé."));
}

} // namespace pellory
