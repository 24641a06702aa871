/*
 * Checks what a product offers in each install state, from the functions that compute labels and
 * status up to the cards, detail panel and footer of a signed-in hub. Where versions matter, a
 * test writes them into its sandbox before it builds the hub, then presses buttons through the
 * driver and compares labels, bounds or pixels. Jobs run on pool threads, so a test either holds
 * them at a gate to look at a running job or runs the message loop until they end. After a change
 * in the controller, notify() comes before the screens are read.
 */
#include "ui/ProductFixtures.h"
#include "ui/SignedInHub.h"
#include "ui/UiTestSupport.h"
#include "support/PoolGate.h"
#include "support/Sandbox.h"
#include "ui/Palette.h"
#include "ui/UiFont.h"
#include <atomic>
#include <thread>
#include "support/Utf8.h"
#include "support/InstalledRegistry.h"

namespace pellory
{
namespace
{

/** Holds every request the script has no route for (the download descriptor) until released,
    so that a job stays running. */
struct HeldDownloads
{
    // Declare this after the hub: it is then destroyed first, and its gate opens and frees the
    // blocked pool threads before the hub is torn down, even when an ASSERT leaves the test early.
    explicit HeldDownloads (ScriptedTransport& script)
    {
        // The handler captures the waiter by value and not this object. Once the gate is open each
        // held request gets a 503, so a released install ends as a failure, never as an installed
        // product.
        script.answerWith ([wait = gate.waiter()] (const RecordedCall&) {
            wait();
            return HttpResponse { 503, "{}" };
        });
    }

    void release() { gate.open(); }

    PoolGate gate; // opens when this goes
};
} // namespace

using InstallStatesTest = SandboxTest;

TEST_F (InstallStatesTest, ActionsStatusAndInfoPerStateAndCategory)
{
    // Catalogue version 1.2.0: "1.2.0" recorded is current, "1.1.0" has an update.
    writeRegistry (sandbox.root(), {
                                       { "p2",   "1.2.0" },
                                       { "r2",   "1.2.0" },
                                       { "p3",   "1.1.0" },
                                       { "r3",   "1.1.0" },
                                       { "busy", "1.1.0" }
    });
    // The catalogue is empty and nobody signs in, because the products below are built by hand and
    // passed straight to the functions under test.
    SignedInHub hub (sandbox.root(), productsAnswer ({}));
    HeldDownloads held (hub.script);
    auto& c = hub.controller();

    const auto busy = makeProduct ("busy");
    c.install (busy);
    // Taken after install(), so this snapshot already lists the job for "busy" as running. The
    // same snapshot serves all cases.
    const auto state = c.getState();
    ControllerActions actions { c };

    struct Case
    {
        const char* name;
        Product product;
        // Expected labels in display order, each followed by "|", so an empty string means no
        // button at all.
        juce::String actions, status, info;
    };
    // "busy" is recorded at 1.1.0 and would otherwise offer an update; the running job takes
    // precedence and leaves only the cancel button. The info line depends on category and state
    // too: the installed ensembles name their folder, even r3 with its price of 500, while p1 with
    // a price of 900 and no installation has an empty line.
    const Case cases[] = {
        { "a job is running, product installed", busy, "Annuler|", utf8 ("Préparation"), "Gratuit" },
        { "state 0", makeProduct ("p0", "plugin", false), "", utf8 ("Bientôt"), "Gratuit" },
        { "state 1", makeProduct ("p1", "plugin", true, 900), "Installer|", utf8 ("Non installé"), "" },
        { "state 2, plug-in", makeProduct ("p2"), utf8 ("Désinstaller|"), utf8 ("Installé · v1.2.0"), "Gratuit" },
        { "state 2, ensemble", makeProduct ("r2", "reaktor"), utf8 ("Afficher|Désinstaller|"), utf8 ("Installé · v1.2.0"),
         "Dans le dossier Ensembles de Reaktor 6" },
        { "state 3, plug-in", makeProduct ("p3"), utf8 ("Mettre à jour|Désinstaller|"), utf8 ("v1.1.0 → v1.2.0"), "Gratuit" },
        { "state 3, ensemble", makeProduct ("r3", "reaktor", true, 500), utf8 ("Mettre à jour|Afficher|Désinstaller|"),
         utf8 ("v1.1.0 → v1.2.0"), "Dans le dossier Ensembles de Reaktor 6" },
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.name);
        juce::String labels;

        for (const auto& a : makeProductActions (*state, actions, k.product))
            labels << a.label << "|";

        EXPECT_EQ (labels, k.actions);
        EXPECT_EQ (statusText (*state, k.product), k.status);
        EXPECT_EQ (ProductCard::infoText (*state, k.product), k.info);

        ProductCard card (actions, k.product, state);
        card.setSize (300, 278);
        // The card must build its buttons from the same actions, in the same order, as
        // makeProductActions returned above.
        EXPECT_EQ (labelsOf (card.getButtons()), k.actions);

        // A product without actions gives n = 0; the loop is then skipped, and with it the
        // division by n.
        const auto n = (int) card.getButtons().size();
        for (int i = 0; i < n; ++i)
        {
            // The buttons share the 268 pixels between two 16-pixel margins, with gaps of 8. One
            // button is 268 wide, two are (276 - 16) / 2 = 130 and three are (276 - 24) / 3 = 84,
            // at x = 16, 108 and 200, so that the last one ends at 284.
            const auto width = (300 - 24 - 8 * n) / n;
            EXPECT_EQ (card.getButtons()[(size_t) i]->getBounds(),
                       juce::Rectangle<int> (16 + i * (width + 8), 234, width, 28));
        }
    }
}

TEST_F (InstallStatesTest, FilterShowsProductsByCategoryAndState)
{
    writeRegistry (sandbox.root(), {
                                       { "p2", "1.2.0" },
                                       { "r2", "1.2.0" },
                                       { "p3", "1.0.0" },
                                       { "r3", "1.0.0" },
                                       { "X3", "1.0.0" }
    });
    SignedInHub hub (sandbox.root(), productsAnswer ({}));
    auto& driver = *hub.driver;

    // The digit in each id is the install state the product should be in: 0 not yet offered, 1 not
    // installed, 2 current, 3 with an update. X3 has its category written with a capital, which
    // does not match "reaktor", so it is expected among the plug-ins.
    const Product products[] = {
        makeProduct ("p0", "plugin", false),
        makeProduct ("p1"),
        makeProduct ("p2"),
        makeProduct ("p3"),
        makeProduct ("r0", "reaktor", false),
        makeProduct ("r1", "reaktor"),
        makeProduct ("r2", "reaktor"),
        makeProduct ("r3", "reaktor"),
        makeProduct ("X3", "Reaktor"),
    };

    struct Case
    {
        const char* view;
        juce::TextButton* category;
        juce::TextButton* filter;
        const char* shown;
    };
    // The updates view ignores the chosen category: r3 shows up after the plug-ins button and p3
    // after the ensembles button. The available view means "not installed", so it includes p0
    // although that cannot be installed yet.
    const Case cases[] = {
        { "plug-ins, all",          &driver.pluginsButton(), &driver.allButton(),       "p0 p1 p2 p3 X3" },
        { "plug-ins, installed",    &driver.pluginsButton(), &driver.installedButton(), "p2 p3 X3"       },
        { "plug-ins, available",    &driver.pluginsButton(), &driver.availableButton(), "p0 p1"          },
        { "ensembles, all",         &driver.reaktorButton(), &driver.allButton(),       "r0 r1 r2 r3"    },
        { "ensembles, installed",   &driver.reaktorButton(), &driver.installedButton(), "r2 r3"          },
        { "ensembles, available",   &driver.reaktorButton(), &driver.availableButton(), "r0 r1"          },
        { "updates from plug-ins",  &driver.pluginsButton(), &driver.updatesButton(),   "p3 r3 X3"       },
        { "updates from ensembles", &driver.reaktorButton(), &driver.updatesButton(),   "p3 r3 X3"       },
    };

    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.view);
        // One hub serves all cases, so each starts from the view the last one left; both buttons
        // are pressed every time to set category and filter anew.
        k.category->onClick();
        k.filter->onClick();
        juce::StringArray shown;

        for (const auto& p : products)
            if (driver.isProductShown (p))
                shown.add (p.id);

        EXPECT_EQ (shown.joinIntoString (" "), k.shown);
    }
}

TEST_F (InstallStatesTest, InstallingReplacesTheCardButtonsAndShowsProgress)
{
    // Two products, so that the second card can show that a job touches only its own product.
    SignedInHub hub (sandbox.root(), productsAnswer ({ productJson ("a"), productJson ("b") }));
    HeldDownloads held (hub.script);
    ASSERT_TRUE (hub.signIn());
    auto& driver = *hub.driver;
    // This reference is used up to the end of the test, so the card itself has to survive the
    // broadcasts; only its buttons are replaced.
    auto& card = *driver.cards()[0];
    ASSERT_EQ (labelsOf (card.getButtons()), "Installer|");

    // A SafePointer turns null when its component is deleted, which lets the test see that the old
    // button is gone without touching freed memory.
    juce::Component::SafePointer<juce::TextButton> installButton (card.getButtons()[0].get());
    installButton->onClick();
    driver.notify();

    ASSERT_EQ (labelsOf (card.getButtons()), "Annuler|");
    EXPECT_EQ (installButton.getComponent(), nullptr) << "a new label replaces the button";
    EXPECT_FALSE ((bool) card.getButtons()[0]->getProperties()["primary"]) << "Annuler is secondary on the card";
    EXPECT_EQ (labelsOf (driver.cards()[1]->getButtons()), "Installer|") << "other products go on as before";

    // The panel shows the same action, primary there, and the step word as status.
    card.mouseUp (mouseEventAt (card, { 40, 40 }));
    ASSERT_EQ (labelsOf (driver.detailPanel().getButtons()), "Annuler|");
    EXPECT_TRUE ((bool) driver.detailPanel().getButtons()[0]->getProperties()["primary"]);
    EXPECT_EQ (statusText (*hub.controller().getState(), card.getProduct()), utf8 ("Préparation"));

    // A job that has just started shows a 2 % sliver of the 268-pixel track.
    const auto image = paintToImage (card);
    EXPECT_EQ (image.getPixelAt (18, 190), Palette::text) << "the sliver";
    EXPECT_EQ (image.getPixelAt (30, 190), Palette::field) << "the track";
    EXPECT_EQ (image.getPixelAt (280, 190), Palette::field) << "the track's far end";

    // The held request now gets its 503 on a pool thread. The message loop has to run until the
    // controller shows the job as ended; only then can the card offer the install again.
    held.release();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! hub.controller().getJob ("a").running; }));
    driver.notify();
    EXPECT_EQ (labelsOf (card.getButtons()), "Installer|");
    EXPECT_TRUE (hub.controller().getJob ("a").message.isNotEmpty()) << "the failure is the card's message";
}

TEST_F (InstallStatesTest, UninstallFromTheCardReturnsItToNotInstalled)
{
    writeRegistry (sandbox.root(), {
                                       { "a", "1.2.0" }
    });
    SignedInHub hub (sandbox.root(), productsAnswer ({ productJson ("a") }));
    ASSERT_TRUE (hub.signIn());
    auto& driver = *hub.driver;
    auto& card = *driver.cards()[0];
    ASSERT_EQ (labelsOf (card.getButtons()), utf8 ("Désinstaller|"));

    driver.installedButton().onClick();
    ASSERT_EQ (driver.cards().size(), 1u);
    // The card is looked up again after the change of view, so the test does not depend on the
    // reference taken before it.
    driver.cards()[0]->getButtons()[0]->onClick();
    // A job is listed as running as soon as its button is pressed, before a pool thread takes it
    // up, so this wait cannot end before the removal has begun.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return hub.controller().getBusyCount() == 0; }));
    driver.notify();

    EXPECT_TRUE (driver.cards().empty()) << "no longer installed: gone from this view";
    driver.allButton().onClick();
    ASSERT_EQ (driver.cards().size(), 1u);
    EXPECT_EQ (labelsOf (driver.cards()[0]->getButtons()), "Installer|");
}

TEST_F (InstallStatesTest, FooterListsExistingInstallFolders)
{
    const auto folders = InstallFolders::underRoot (sandbox.root());
    SignedInHub hub (sandbox.root(), productsAnswer ({ productJson ("a") }));
    ASSERT_TRUE (hub.signIn());
    auto& driver = *hub.driver;
    EXPECT_TRUE (driver.folderButtons().isEmpty()) << "no folder exists yet";

    // The folders are looked at off the message thread; the footer follows at the next broadcast.
    const auto footerHas = [&] (int count) {
        return runMessageLoopUntil ([&] {
            driver.notify();
            return driver.folderButtons().size() == count;
        });
    };

    // Created before the VST3 folder, yet expected after it below: the order of the buttons is
    // fixed and does not follow creation.
    folders.appFolder.createDirectory();
    ASSERT_TRUE (footerHas (1));

    // The Ensembles folder too, as an ensemble's install makes it.
    folders.reaktorFolder.createDirectory();
    folders.vst3Folder.createDirectory();
    ASSERT_TRUE (footerHas (3));
    EXPECT_EQ (driver.folderButtons()[0]->getButtonText(), folders.vst3Folder.getFullPathName()) << "installer order";
    EXPECT_EQ (driver.folderButtons()[1]->getButtonText(), folders.appFolder.getFullPathName());
    EXPECT_EQ (driver.folderButtons()[2]->getButtonText(), folders.reaktorFolder.getFullPathName());

    const auto font = uiFont (10.0f, false);
    // The cast cuts the text width to whole pixels before the padding of 20 is added. A path 151.7
    // pixels wide gives 171, which puts the second button at 314 + 171 + 8 = 493.
    const auto firstWidth = (int) font.getStringWidthFloat (folders.vst3Folder.getFullPathName()) + 20;
    EXPECT_EQ (driver.folderButtons()[0]->getBounds(), juce::Rectangle<int> (314, 650, firstWidth, 30));
    EXPECT_EQ (driver.folderButtons()[1]->getX(), 314 + firstWidth + 8);
    EXPECT_TRUE ((bool) driver.folderButtons()[0]->getProperties()["flat"]);
    EXPECT_EQ ((int) driver.folderButtons()[0]->getProperties()["size"], 10);

    // Unchanged folders keep their buttons, so a press is not lost to the next broadcast.
    juce::Component::SafePointer<juce::TextButton> first (driver.folderButtons()[0]);
    driver.notify();
    EXPECT_EQ (first.getComponent(), driver.folderButtons()[0]);

    driver.folderButtons()[1]->onClick();
    EXPECT_EQ (hub.opened, juce::StringArray (folders.appFolder.getFullPathName()));

    // An open panel stays above the footer.
    driver.cards()[0]->mouseUp (mouseEventAt (*driver.cards()[0], { 40, 40 }));
    // Removing a folder while the panel is open makes the footer change its buttons, and these
    // must go in beneath the panel that is already there.
    folders.vst3Folder.deleteRecursively();
    ASSERT_TRUE (footerHas (2));
    auto& screen = driver.libraryScreen();
    // Needed for the comparison below: getIndexOfChildComponent returns -1 for a component that is
    // not a child, and -1 would pass as "below the panel". A higher index is nearer the front.
    ASSERT_EQ (driver.folderButtons()[0]->getParentComponent(), &screen);
    EXPECT_LT (screen.getIndexOfChildComponent (driver.folderButtons()[0]),
               screen.getIndexOfChildComponent (&driver.detailPanel()));
}

TEST_F (InstallStatesTest, RunningUninstallOffersNothingOnTheCardOrThePanel)
{
    writeRegistry (sandbox.root(), {
                                       { "a", "1.2.0" }
    });
    SignedInHub hub (sandbox.root(), productsAnswer ({ productJson ("a") }));
    ASSERT_TRUE (hub.signIn());
    auto& driver = *hub.driver;
    auto& card = *driver.cards()[0];
    // A copy, still usable for the last check whatever becomes of the card after the removal.
    const auto product = card.getProduct();
    ASSERT_EQ (labelsOf (card.getButtons()), utf8 ("Désinstaller|"));

    // Every pool thread busy: the removal waits, and shows as running meanwhile.
    PoolGate gate;
    gate.holdJobs (hub.controller());

    // The click has to wait until all three threads are blocked. With one still free, the removal
    // could run to its end before the checks on the running state.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return gate.waiting() == 3; }));
    card.getButtons()[0]->onClick();
    driver.notify();

    EXPECT_TRUE (card.getButtons().empty()) << "no cancel, no update, no second removal";
    card.mouseUp (mouseEventAt (card, { 40, 40 }));
    EXPECT_TRUE (driver.detailPanel().getButtons().empty());
    EXPECT_EQ (statusText (*hub.controller().getState(), card.getProduct()), utf8 ("Désinstallation"));

    gate.open();
    // The jobs that held the threads have to finish as well as the removal before the count is
    // zero.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return hub.controller().getBusyCount() == 0; }));
    driver.notify();
    // An empty message tells a removal that succeeded from one that merely stopped, as a failed
    // job leaves its reason here.
    EXPECT_EQ (hub.controller().getJob ("a").message, "");
    EXPECT_EQ (statusText (*hub.controller().getState(), product), utf8 ("Non installé"));
}

} // namespace pellory
