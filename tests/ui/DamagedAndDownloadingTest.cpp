/*
 * Checks what a product card and the detail panel show when an installed product is damaged, when
 * a download runs or was interrupted, and when its files are being verified. The helpers build a
 * HubState or a Job by hand; the tests hand it to the text functions and to real components, then
 * compare words, button labels, text widths and the requests noted by RecordingActions. Width
 * checks are repeated for four language columns, because translations differ in length. The
 * translation mappings are global, so a ScopedLanguage has to be alive before a translated text or
 * a component is built.
 */
#include "ui/ProductFixtures.h"
#include "text/Translate.h"
#include "ui/UiTestSupport.h"
#include "support/Sandbox.h"
#include "text/DownloadText.h"
#include "text/Language.h"
#include "ui/DetailPanel.h"
#include "ui/HubStateFixtures.h"
#include "ui/ProductCard.h"
#include "ui/UiFont.h"
#include "support/Utf8.h"

namespace pellory
{
namespace
{

// Swaps JUCE's process-wide translation mappings for the length of a scope. Column 0 installs
// nothing, so TRANS returns its key, which is the French source text. The destructor clears the
// mappings even when a failed ASSERT leaves the test early, so the next test starts in French. Two
// of these must not nest: the inner one's end would also drop the outer one's language.
struct ScopedLanguage
{
    explicit ScopedLanguage (int column)
    {
        // JUCE takes ownership of the new object, so nothing is deleted here. The false keeps the
        // lookup of keys case-sensitive.
        if (column != 0)
            juce::LocalisedStrings::setCurrentMappings (new juce::LocalisedStrings (buildTranslationText (column), false));
    }

    ~ScopedLanguage() { juce::LocalisedStrings::setCurrentMappings (nullptr); }
};

// Indexed by the same column number as ScopedLanguage, and used to name the language in failure
// messages. The order must follow the columns, with French first because column 0 is the
// untranslated text.
const char* const languageNames[] = { "French", "English", "Spanish", "German" };

// The counts are kept apart because they lead to different wordings: missing items read as whole
// folders or ensemble files, the other two as single files within an installation.
ProductHealth healthOf (int missingItems, int missingFiles, int changedFiles)
{
    ProductHealth h;
    h.missingItems = missingItems;
    h.missingFiles = missingFiles;
    h.changedFiles = changedFiles;
    h.hasManifest = true;
    return h;
}

/** Installed at 1.2.0 (the fixture products' version) unless told, damaged as given. */
std::shared_ptr<const HubState> damagedState (const juce::String& id, const ProductHealth& health,
                                              const juce::String& installedVersion = "1.2.0")
{
    // Copies the fixture's state into a mutable one, since the finding has to be added before the
    // state is handed out as const.
    auto state = std::make_shared<HubState> (*stateWith ({
        { id, installedVersion }
    }));
    state->damaged[id] = health;
    return state;
}

/** A download under way, as the Controller publishes it. */
Job downloading (juce::int64 done, juce::int64 total, double speed, double seconds)
{
    Job job;
    // The status is what marks the job as a download: with another text downloadLineOf returns an
    // empty line. It is translated here, so the job must be built under the language in which it
    // is later read.
    job.status = TRANS ("Téléchargement");
    job.running = true;
    // The download fills the first 0.8 of the progress: 120 MB of 512 MB gives 0.8 × 0.234 =
    // 0.1875. An unknown total is passed as 0 and gives 0.0 instead of a division by zero.
    job.progress = total > 0 ? 0.8 * (double) done / (double) total : 0.0;
    job.bytesDone = done;
    job.bytesTotal = total;
    job.bytesPerSecond = speed;
    job.downloadSeconds = seconds;
    return job;
}

float widthOf (const juce::Font& font, const juce::String& text) { return textWidthOf (font, text); }
} // namespace

// GoogleTest builds a new fixture for each test, so the recorded requests start empty in each;
// within one test they pile up until cleared.
class DamagedAndDownloadingTest : public SandboxTest
{
protected:
    RecordingActions actions;
};

// Takes each kind of damage through the status line, the info line and the buttons of a real card.
// One problem is named at a time: with 2 files missing and 5 changed, the line reads "2 fichiers
// manquants" and the changed files are left out.
TEST_F (DamagedAndDownloadingTest, ADamagedProductSaysWhatIsWrongAndOffersARepair)
{
    struct Case
    {
        const char* name;
        Product product;
        ProductHealth health;
        // The version recorded as installed, the expected info line, and the expected labels in
        // order, each followed by a bar.
        juce::String installed, info, buttons;
    };
    // The catalogue offers 2.0.0 while 1.2.0 is installed, so damage and an update meet. The
    // repair keeps the first place and no separate update button appears.
    auto newer = makeProduct ("u");
    newer.version = "2.0.0";
    // The "reaktor" product differs from the others in two ways: its missing item is worded as a
    // file instead of a folder, and an "Afficher" button stands between the repair and the
    // removal.
    const Case cases[] = {
        { "bundle folder gone", makeProduct ("a"), healthOf (1, 0, 0), "1.2.0", "Dossier absent", utf8 ("Réparer|Désinstaller|") },
        { "two bundles gone", makeProduct ("a"), healthOf (2, 0, 0), "1.2.0", "2 dossiers absents", utf8 ("Réparer|Désinstaller|") },
        { "ensemble file gone", makeProduct ("e", "reaktor"), healthOf (1, 0, 0), "1.2.0", "Fichier absent", utf8 ("Réparer|Afficher|Désinstaller|") },
        { "one file missing", makeProduct ("a"), healthOf (0, 1, 0), "1.2.0", "1 fichier manquant", utf8 ("Réparer|Désinstaller|") },
        { "three files missing", makeProduct ("a"), healthOf (0, 3, 0), "1.2.0", "3 fichiers manquants", utf8 ("Réparer|Désinstaller|") },
        { "one file changed", makeProduct ("a"), healthOf (0, 0, 1), "1.2.0", utf8 ("1 fichier modifié"), utf8 ("Réparer|Désinstaller|") },
        { "files missing before files changed", makeProduct ("a"), healthOf (0, 2, 5), "1.2.0", "2 fichiers manquants", utf8 ("Réparer|Désinstaller|") },
        { "update available: the repair updates", newer, healthOf (0, 1, 0), "1.2.0", "1 fichier manquant", utf8 ("Réparer|Désinstaller|") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto state = damagedState (c.product.id, c.health, c.installed);
        // The version shown is the installed one, which matters for the product with an update: it
        // must read v1.2.0, not v2.0.0.
        EXPECT_EQ (statusText (*state, c.product), utf8 ("Endommagé · v") + c.installed);
        EXPECT_EQ (ProductCard::infoText (*state, c.product), c.info);

        ProductCard card (actions, c.product, state);
        card.setSize (300, 278);
        EXPECT_EQ (labelsOf (card.getButtons()), c.buttons);
        // An ASSERT, because the lines below index the first and last button and would read
        // outside an empty list. The label check above lets the test go on after a failure.
        ASSERT_FALSE (card.getButtons().empty());
        EXPECT_TRUE ((bool) card.getButtons()[0]->getProperties()["primary"]) << "the repair is the primary action";

        // The recorder is shared by the cases, so earlier requests are cleared first. Calling
        // onClick directly acts at once, without the message loop. For product "a" the result is
        // "repair:a,uninstall:a".
        actions.asked.clear();
        card.getButtons()[0]->onClick();
        card.getButtons().back()->onClick();
        EXPECT_EQ (actions.asked.joinIntoString (","), "repair:" + c.product.id + ",uninstall:" + c.product.id);
    }

    // A sound product, or one not installed any more, shows nothing of an old finding.
    const auto product = makeProduct ("a");
    // The finding stays in the state although nothing is installed. The registry side must win, or
    // a removed product would still be called damaged.
    auto gone = std::make_shared<HubState> (*stateWith());
    gone->damaged["a"] = healthOf (1, 0, 0);
    EXPECT_EQ (statusText (*gone, product), utf8 ("Non installé"));
    EXPECT_EQ (ProductCard::infoText (*gone, product), "Gratuit");
    EXPECT_EQ (statusText (*stateWith ({
                               { "a", "1.2.0" }
    }),
                           product),
               utf8 ("Installé · v1.2.0"));
}

TEST_F (DamagedAndDownloadingTest, TheDamagedCardReadsWholeInEveryLanguage)
{
    // The widest wordings: many folders gone, many files, on the card's info and status lines.
    const auto product = makeProduct ("a");
    // The last entry has the singular wording, which is translated separately from the plural and
    // could be the longer one in some language.
    const ProductHealth worst[] = { healthOf (12, 0, 0), healthOf (0, 1234, 0), healthOf (0, 0, 1234), healthOf (0, 1, 0) };
    const auto font = uiFont (10.0f, false);

    for (int column = 0; column < 4; ++column)
    {
        const ScopedLanguage language (column);

        for (const auto& health : worst)
        {
            // A version with many digits makes the status line long as well, so both lines are
            // measured near their worst.
            const auto state = damagedState ("a", health, "10.20.300");
            SCOPED_TRACE (juce::String (languageNames[column]) + ": " + ProductCard::infoText (*state, product));
            // Text has the card's 300 pixels less 32 of margin, so 268.
            EXPECT_LE (widthOf (font, ProductCard::infoText (*state, product)), 300.0f - 32.0f);
            EXPECT_LE (widthOf (font, statusText (*state, product)), 300.0f - 32.0f);

            ProductCard card (actions, product, state);
            card.setSize (300, 278);

            // The label is measured in the bold button font and must leave 8 pixels of the
            // button's width free.
            for (auto& button : card.getButtons())
                EXPECT_LE (widthOf (uiFont (10.0f, true), button->getButtonText()), (float) button->getWidth() - 8.0f)
                    << button->getButtonText();
        }

        // The panel's verify button keeps clear of the status beside it.
        DetailPanel panel (actions);
        panel.setBounds (0, 0, 440, 636);
        const auto state = damagedState ("a", healthOf (0, 1234, 0), "10.20.300");
        panel.show (product, state);
        auto& verify = panel.getVerifyButton();
        EXPECT_TRUE (verify.isVisible());
        EXPECT_EQ (verify.getButtonText(), TRANS ("Vérifier les fichiers"));
        // The button must stay within the panel's right margin, at x = 408 or before.
        EXPECT_LE (verify.getRight(), 440 - 32);
        // The status starts at x = 32 and needs a gap of 8 before the button. A button at x = 300
        // would leave 300 - 8 - 32 = 260 pixels for the text.
        EXPECT_GE ((float) verify.getX() - 8.0f - 32.0f, widthOf (uiFont (12.0f, false), statusText (*state, product)))
            << languageNames[column];
    }
}

TEST_F (DamagedAndDownloadingTest, TheDownloadLineFitsTheCardAndThePanelInEveryLanguage)
{
    const auto product = makeProduct ("a");

    struct Case
    {
        const char* name;
        Job job;
    };

    for (int column = 0; column < 4; ++column)
    {
        // The step's name is translated when the job reports it, as the installer does.
        const ScopedLanguage language (column);
        // A speed of -1 and a total of 0 mean "not known". In the widest case 7,999,200,000 bytes
        // remain at 888,800 per second, which is 9000 seconds or 150 minutes, so the time left is
        // long too.
        const Case cases[] = {
            { "the usual figures",       downloading (120'000'000, 512'000'000,   45e6,    5.0)  },
            { "widest figures, minutes", downloading (888'800'000, 8'888'000'000, 888'800, 9.0)  },
            { "speed unknown yet",       downloading (1'000'000,   512'000'000,   -1.0,    0.1)  },
            { "size unknown",            downloading (120'000'000, 0,             45e6,    30.0) },
        };

        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (languageNames[column]) + ", " + c.name);
            const auto state = stateWith ({
            },
                                          { { "a", c.job } });
            // The untrimmed text. The panel must show exactly this, while the card may show a
            // shortened form.
            const auto whole = downloadProgressText (downloadFiguresOf (c.job));

            ProductCard card (actions, product, state);
            card.setSize (300, 278);
            const auto onCard = downloadLineOf (c.job, uiFont (10.0f, false), 300.0f - 32.0f);
            EXPECT_FALSE (onCard.isEmpty());
            EXPECT_LE (widthOf (uiFont (10.0f, false), onCard), 300.0f - 32.0f) << onCard;
            // Whatever is dropped for lack of room, the amount already downloaded stays at the
            // front.
            EXPECT_TRUE (onCard.startsWith (readableSize (c.job.bytesDone))) << onCard;

            // The line is painted between the status and the buttons.
            const auto image = paintToImage (card);
            // Looks for bright pixels in a strip of the painted card, since the text checks above
            // call downloadLineOf themselves and would pass even if the card never drew it.
            EXPECT_GT (brightestIn (image, { 16, 218, 120, 12 }), 0.4f) << "no download line painted";

            DetailPanel panel (actions);
            panel.setBounds (0, 0, 440, 636);
            panel.show (product, state);
            EXPECT_EQ (panel.downloadLine(), whole) << "the panel has room for the whole line";
            EXPECT_FALSE (panel.getVerifyButton().isVisible()) << "nothing to verify while a job runs";
        }

        // The brief's own example reads whole on the card: nothing is dropped where it fits.
        const auto usual = cases[0].job;
        EXPECT_EQ (downloadLineOf (usual, uiFont (10.0f, false), 268.0f), downloadProgressText (downloadFiguresOf (usual)))
            << languageNames[column];
    }
}

// Narrows the room one pixel below each wording's width to find the order in which parts go: first
// the speed, then the time left, until only the sizes remain.
TEST_F (DamagedAndDownloadingTest, ANarrowPlaceDropsTheSpeedBeforeTheTimeLeft)
{
    const auto job = downloading (120'000'000, 512'000'000, 45e6, 5.0);
    const auto font = uiFont (10.0f, false);
    const auto whole = downloadProgressText (downloadFiguresOf (job));
    const auto noSpeed = downloadProgressText (downloadFiguresOf (job), false);
    // 392 MB remain at 45 MB per second, about 8.7 seconds, shown as 9.
    ASSERT_EQ (noSpeed, utf8 ("120 Mo sur 512 Mo · 9 s restantes"));

    // A text exactly as wide as the place still counts as fitting.
    EXPECT_EQ (downloadLineOf (job, font, widthOf (font, whole)), whole);
    EXPECT_EQ (downloadLineOf (job, font, widthOf (font, whole) - 1.0f), noSpeed);
    EXPECT_EQ (downloadLineOf (job, font, widthOf (font, noSpeed) - 1.0f), utf8 ("120 Mo sur 512 Mo"));

    // Only a download has the line: not the steps after it, not a removal.
    auto unpacking = job;
    unpacking.status = TRANS ("Vérification");
    // The room is generous here, so the empty line comes from the status and not from the width.
    EXPECT_EQ (downloadLineOf (unpacking, font, 1000.0f), "");
    auto done = job;
    done.running = false;
    EXPECT_EQ (downloadLineOf (done, font, 1000.0f), "");
}

TEST_F (DamagedAndDownloadingTest, AKeptDownloadIsAnnouncedBeforeTheClick)
{
    const auto product = makeProduct ("a", "plugin", true, 4900);
    auto state = std::make_shared<HubState> (*stateWith());
    // 420 of 1000 bytes gives the 42 % expected below.
    state->keptDownloads["a"] = KeptDownload { 420, 1000 };
    EXPECT_EQ (ProductCard::infoText (*state, product), utf8 ("Téléchargement interrompu · 42 %"));

    ProductCard card (actions, product, state);
    // The kept part changes the info line only; the button still reads as a plain install.
    EXPECT_EQ (labelsOf (card.getButtons()), "Installer|");

    for (int column = 0; column < 4; ++column)
    {
        const ScopedLanguage language (column);
        EXPECT_LE (widthOf (uiFont (10.0f, false), ProductCard::infoText (*state, product)), 268.0f) << languageNames[column];
    }

    // A damaged product says what is wrong first; its repair continues the part all the same.
    auto damaged = std::make_shared<HubState> (*damagedState ("a", healthOf (0, 3, 0)));
    damaged->keptDownloads["a"] = KeptDownload { 420, 1000 };
    EXPECT_EQ (ProductCard::infoText (*damaged, product), "3 fichiers manquants");
}

// Follows the verify button through three states of one product: not installed, installed and
// idle, then with a job running. The panel is shown once and afterwards refreshed, so the button's
// visibility must follow the state without another show.
TEST_F (DamagedAndDownloadingTest, TheVerifyButtonAsksForTheDeepLookAndShowsItsProgressOnTheCard)
{
    const auto product = makeProduct ("a");
    DetailPanel panel (actions);
    panel.setBounds (0, 0, 440, 636);

    panel.show (product, stateWith());
    EXPECT_FALSE (panel.getVerifyButton().isVisible()) << "nothing installed, nothing to verify";

    panel.refresh (stateWith ({
        { "a", "1.2.0" }
    }));
    ASSERT_TRUE (panel.getVerifyButton().isVisible());
    panel.getVerifyButton().onClick();
    EXPECT_EQ (actions.asked.joinIntoString (","), "verify:a");

    // The deep look runs as a job: a percentage on the card, and a cancel.
    Job checking;
    // The job runs but is no download, so the panel's download line stays empty at the end of the
    // test.
    checking.status = TRANS ("Vérification");
    checking.progress = 0.37;
    checking.running = true;
    const auto running = stateWith ({
                                        { "a", "1.2.0" }
    },
                                    { { "a", checking } });
    ProductCard card (actions, product, running);
    card.setSize (300, 278);
    // A running job replaces the usual buttons, so an installed product cannot be uninstalled from
    // the card during the check.
    EXPECT_EQ (labelsOf (card.getButtons()), "Annuler|");
    panel.refresh (running);
    EXPECT_FALSE (panel.getVerifyButton().isVisible());
    EXPECT_EQ (panel.downloadLine(), "");
}

} // namespace pellory
