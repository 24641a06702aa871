/*
 * Checks the text folding used for searching, then the search field of a library screen that is
 * handed a ready-made state, with no controller or server behind it. Most tests build a
 * SearchScreen, set the field's text, and read the grid back as one string of ids, so that both
 * the order and the set of products shown are compared. View changes go through the buttons'
 * onClick handlers and key presses through handleKey, so every effect has to be in place as soon
 * as the call returns.
 */
#include "ui/HubStateFixtures.h"
#include "ui/LibraryScreen.h"
#include "ui/ProductFixtures.h"
#include "ui/SearchField.h"
#include "ui/UiTestSupport.h"
#include "ui/WindowDriver.h"
#include "text/SearchText.h"
#include <gtest/gtest.h>
#include "support/Utf8.h"

namespace pellory
{
// The search field of the Plugins and Reaktor views, on a screen given a state.
namespace
{

// The texts go through utf8 because the literals hold UTF-8 bytes, which juce::String does not
// decode from a plain char pointer.
Product named (const juce::String& id, const char* name, const char* tagline, const juce::String& category = "plugin")
{
    auto p = makeProduct (id, category);
    p.name = utf8 (name);
    p.tagline = utf8 (tagline);
    return p;
}

std::shared_ptr<const HubState> catalogueState()
{
    // The fixture's state is const, so it is copied to be able to set a catalogue before the copy
    // is handed out as const again.
    auto state = std::make_shared<HubState> (*stateWith());
    state->catalogue = std::make_shared<const juce::Array<Product>> (juce::Array<Product> {
        named ("p1", "Élan Vital", "Granular textures"),
        named ("p2", "Vardune", "Analog bass"),
        named ("p3", "Creme Delay", "Tape échos"),
        named ("r1", "Élan Ensemble", "Generative patterns", "reaktor"),
    });
    state->catalogueGeneration = 1;
    return state;
}

struct SearchScreen
{
    SearchScreen()
    {
        screen.setBounds (0, 0, 1000, 680);
        screen.setState (catalogueState());
    }

    SearchField& search() { return dynamic_cast<SearchField&> (*WindowDriver::findById (screen, "search")); }

    juce::String shownIds()
    {
        juce::StringArray ids;
        auto& grid = screen.getGrid();

        for (int i = 0; i < grid.getNumProducts(); ++i)
            ids.add (grid.getProduct (i).id);

        return ids.joinIntoString (" ");
    }

    // Declared before the screen, which is built from it: members are constructed in this order
    // and destroyed in reverse.
    RecordingActions actions;
    LibraryScreen screen { actions };
};
} // namespace

TEST (SearchTest, FoldingDropsCaseAccentsAndLigatures)
{
    // One letter may fold to two (Œ to oe, ß to ss), so the folded text can be longer than its
    // source. Ł has no Unicode decomposition, so removing combining marks alone would leave it as
    // it is.
    EXPECT_EQ (foldForSearch (utf8 ("Élan ÇA Œuvre Straße Łódź ĳ")), "elan ca oeuvre strasse lodz ij");
    EXPECT_EQ (foldForSearch ("Plain 42"), "plain 42");
}

TEST (SearchTest, FiltersTheViewByNameAndTaglineWhateverTheCaseAndAccents)
{
    struct Case
    {
        const char* name;
        const char* query;
        bool reaktor;
        // The ids expected in the grid, in catalogue order and separated by spaces.
        const char* shown;
    };
    // The query "vital granular" would match p1 if its name and tagline were joined with a space
    // before searching, so the two have to be matched separately.
    const Case cases[] = {
        { "nothing typed",                     "",               false, "p1 p2 p3" },
        { "accent in the name, none typed",    "elan",           false, "p1"       },
        { "accent typed, none in the name",    "crème",          false, "p3"       },
        { "another case",                      "VARDUNE",        false, "p2"       },
        { "part of a word",                    "ardu",           false, "p2"       },
        { "the tagline",                       "granular",       false, "p1"       },
        { "an accent of the tagline",          "ECHOS",          false, "p3"       },
        { "spaces around",                     "  vardune ",     false, "p2"       },
        { "not across name and tagline",       "vital granular", false, ""         },
        { "none",                              "zzz",            false, ""         },
        { "the Reaktor view searches its own", "élan",           true,  "r1"       },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new screen for each case, so that neither the query nor the chosen view carries over.
        SearchScreen s;

        // The query "élan" fits p1 as well as r1, so finding r1 alone shows that the category
        // still applies while searching.
        if (c.reaktor)
            dynamic_cast<juce::Button&> (*WindowDriver::findById (s.screen, "reaktor")).onClick();

        s.search().setText (utf8 (c.query));
        EXPECT_EQ (s.shownIds(), c.shown);
    }
}

TEST (SearchTest, AnEmptyResultShowsTheViewsEmptyText)
{
    SearchScreen s;
    const juce::Rectangle<int> band (200, 380, 800, 16); // where "Rien à afficher ici." is centred
    s.search().setText ("zzz");
    ASSERT_EQ (s.screen.getGrid().getNumProducts(), 0);

    juce::Image image (juce::Image::ARGB, 1000, 680, true);
    juce::Graphics g (image);
    s.screen.paint (g);
    EXPECT_GT (brightestIn (image, band), 0.3f) << "the view's empty text";

    s.search().setText ({});
    EXPECT_EQ (s.shownIds(), "p1 p2 p3");
}

TEST (SearchTest, OnlyInThePluginsAndReaktorViewsAtTheRightOfTheFilterRow)
{
    SearchScreen s;
    auto& search = s.search();
    ASSERT_TRUE (search.isVisible());
    const auto& grid = s.screen.getGrid();
    // The right edge of the last column is in the grid's coordinates; adding the viewport's x
    // makes it comparable with the field's bounds.
    const auto gridRight = s.screen.getGridViewport().getX() + grid.boundsOf (grid.getColumns() - 1).getRight();
    EXPECT_EQ (search.getBounds(), juce::Rectangle<int> (gridRight - 220, 52, 220, 30));

    // The updates view lists every update, whatever was typed in the others.
    search.setText ("vardune");
    dynamic_cast<juce::Button&> (*WindowDriver::findById (s.screen, "updates")).onClick();
    EXPECT_FALSE (search.isVisible());
    dynamic_cast<juce::Button&> (*WindowDriver::findById (s.screen, "news")).onClick();
    EXPECT_FALSE (search.isVisible());
    dynamic_cast<juce::Button&> (*WindowDriver::findById (s.screen, "plugins")).onClick();
    EXPECT_TRUE (search.isVisible());
    EXPECT_EQ (s.shownIds(), "p2") << "the query stays with the field";
}

TEST (SearchTest, EscapeEmptiesTheFieldFirstThenClosesThePanel)
{
    SearchScreen s;
    auto& panel = s.screen.getDetailPanel();
    s.search().setText ("vardune");
    // The grid is already filtered here, so product 0 is p2.
    panel.show (s.screen.getGrid().getProduct (0), catalogueState());
    ASSERT_TRUE (panel.isVisible());

    const juce::KeyPress escape (juce::KeyPress::escapeKey);
    // One Escape does one thing: the query goes first and the panel has to survive it. The return
    // value tells whether the key was used, hence false on the third press.
    EXPECT_TRUE (s.screen.handleKey (escape));
    EXPECT_EQ (s.search().getText(), "");
    EXPECT_EQ (s.shownIds(), "p1 p2 p3");
    EXPECT_TRUE (panel.isVisible());

    EXPECT_TRUE (s.screen.handleKey (escape));
    EXPECT_FALSE (panel.isVisible());
    EXPECT_FALSE (s.screen.handleKey (escape)) << "nothing left to close";
}

TEST (SearchTest, SignedOutForgetsTheQuery)
{
    SearchScreen s;
    s.search().setText ("vardune");
    // An empty state stands for being signed out. The catalogue set after it is the same as at the
    // start, so only the state in between can have emptied the field.
    s.screen.setState (std::make_shared<HubState>());
    s.screen.setState (catalogueState());
    EXPECT_EQ (s.search().getText(), "");
    EXPECT_EQ (s.shownIds(), "p1 p2 p3");
}

} // namespace pellory
