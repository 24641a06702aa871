/*
 * Tests the signed-in controls of a main component that is never signed in: their texts, toggle
 * states, handlers and grid layout. This works because the buttons exist while hidden and their
 * onClick handlers can be called directly, and because products can be put straight into the grid.
 * The last test checks that none of this makes the controls visible while signed out.
 */
#include "ui/WindowDriver.h"
#include "ui/ProductFixtures.h"
#include "ui/UiTestSupport.h"
#include "support/Sandbox.h"
#include "support/Utf8.h"

namespace pellory
{
class SignedInScreenTest : public SandboxTest
{
protected:
    // The settings need the sandbox, which the base class has already built by now, and the driver
    // below needs this component, so the order of the members has to stay.
    MainComponent mc { sandboxSettings (sandbox.root()) };
    WindowDriver driver { mc };

    // Lists the lit buttons in the fixed order of the loop, each followed by a bar, so one
    // comparison also catches a button that should be off.
    juce::String toggledButtons()
    {
        juce::String on;

        for (auto* b : { &driver.pluginsButton(), &driver.reaktorButton(), &driver.updatesButton(),
                         &driver.newsButton(), &driver.allButton(), &driver.installedButton(),
                         &driver.availableButton() })
            if (b->getToggleState())
                on << b->getButtonText() << "|";

        return on;
    }
};

TEST_F (SignedInScreenTest, SidebarTextsKeepTheirAccents)
{
    EXPECT_EQ (driver.newsButton().getButtonText(), juce::String::fromUTF8 ("Nouveaut\xc3\xa9s"));
    EXPECT_EQ (driver.updatesButton().getButtonText(), juce::String::fromUTF8 ("Mises \xc3\xa0 jour"));
    // The literal is cut in two because a hex escape takes in every hex digit that follows:
    // without the cut, the "c" of "connecter" would become part of \xa9.
    EXPECT_EQ (driver.signOutButton().getButtonText(), juce::String::fromUTF8 ("Se d\xc3\xa9"
                                                                               "connecter"));
    EXPECT_EQ (driver.installedButton().getButtonText(), juce::String::fromUTF8 ("Install\xc3\xa9s"));
}

TEST_F (SignedInScreenTest, ToggleStatesFollowTheView)
{
    EXPECT_EQ (toggledButtons(), "Plugins|Tous|") << "at start";

    struct Step
    {
        const char* name;
        juce::TextButton& button;
        juce::String on;
        int filter, category;
        bool news;
    };
    // Filters are numbered 0 all, 1 installed, 2 available and 3 updates; categories are 0
    // plug-ins and 1 ensembles. Each step builds on the one before. Choosing a category resets the
    // filter to 0, while opening the news leaves both values alone. News opened from the updates
    // light no filter button, since filter 3 has none in that row.
    const Step steps[] = {
        { "Ensembles Reaktor",                  driver.reaktorButton(),   "Ensembles Reaktor|Tous|",                    0, 1, false },
        { "Installés",                          driver.installedButton(), utf8 ("Ensembles Reaktor|Install\xc3\xa9s|"), 1, 1, false },
        { "Mises à jour",                       driver.updatesButton(),   utf8 ("Mises \xc3\xa0 jour|"),                3, 1, false },
        { "Nouveautés from the updates",        driver.newsButton(),      utf8 ("Nouveaut\xc3\xa9s|"),                  3, 1, true  },
        { "Plugins",                            driver.pluginsButton(),   "Plugins|Tous|",                              0, 0, false },
        { "Disponibles",                        driver.availableButton(), "Plugins|Disponibles|",                       2, 0, false },
        { "Nouveautés keeps the filter",        driver.newsButton(),      utf8 ("Nouveaut\xc3\xa9s|Disponibles|"),      2, 0, true  },
        { "Tous in the news",                   driver.allButton(),       utf8 ("Nouveaut\xc3\xa9s|Tous|"),             0, 0, true  },
        { "Mises à jour leaves the news",       driver.updatesButton(),   utf8 ("Mises \xc3\xa0 jour|"),                3, 0, false },
        { "Ensembles Reaktor from the updates", driver.reaktorButton(),   "Ensembles Reaktor|Tous|",                    0, 1, false },
    };

    for (const auto& s : steps)
    {
        SCOPED_TRACE (juce::String::fromUTF8 (s.name));
        s.button.onClick();
        EXPECT_EQ (toggledButtons(), s.on);
        EXPECT_EQ (driver.filter(), s.filter);
        EXPECT_EQ (driver.category(), s.category);
        EXPECT_EQ (driver.newsMode(), s.news);
    }
}

TEST_F (SignedInScreenTest, ShopAndSupportOpenTheirAddressesOnly)
{
    juce::StringArray opened;
    // Replacing the callback records the address instead of opening a browser or mail program.
    mc.openUrl = [&] (const juce::URL& url) { opened.add (url.toString (true)); };
    const auto keyBefore = driver.gridKey();

    driver.shopButton().onClick();
    driver.supportButton().onClick();

    EXPECT_EQ (opened, juce::StringArray ({ PELLORY_SHOP_URL, "mailto:" PELLORY_SUPPORT_EMAIL }));
    EXPECT_EQ (toggledButtons(), "Plugins|Tous|");
    EXPECT_EQ (driver.gridKey(), keyBefore) << "no rebuild";
}

TEST_F (SignedInScreenTest, GridColumnsFollowTheViewportWidth)
{
    juce::Array<Product> five;

    for (int i = 0; i < 5; ++i)
        five.add (makeProduct (juce::String (i)));

    driver.gridContent().setProducts (five);

    const auto thickness = driver.viewport().getScrollBarThickness();

    struct Case
    {
        int usableWidth, columns;
    };
    // Columns are 312 apart and cards 300 wide, starting at 24. Two columns end at 24 + 312 + 300
    // = 636 and need 8 more, so 644 is the first width that holds them; a third needs another 312,
    // which gives 956. At 300 not even one card fits, but one column remains.
    const Case cases[] = {
        { 643, 1 },
        { 644, 2 },
        { 955, 2 },
        { 956, 3 },
        { 300, 1 }
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("usable width " + juce::String (c.usableWidth));
        // The sidebar takes 200 pixels and the scroll bar its own thickness, so what is left is
        // exactly the usable width of the case.
        mc.setSize (200 + c.usableWidth + thickness, 680);

        // Rounds up: five cards in two columns give (5 + 1) / 2 = 3 rows.
        const auto rows = (5 + c.columns - 1) / c.columns;
        // Two rows fit the view; the cards of the row below exist too.
        EXPECT_EQ (driver.cards().size(), (size_t) juce::jmin (5, 3 * c.columns));

        for (auto& card : driver.cards())
        {
            // The ids are "0" to "4", so an id is also the card's position. In two columns card 3
            // is in column 1 of row 1, at x = 336 and y = 306.
            const auto i = card->getProduct().id.getIntValue();
            EXPECT_EQ (card->getBounds(),
                       juce::Rectangle<int> ((i % c.columns) * 312 + 24, (i / c.columns) * 290 + 16, 300, 278));
        }

        EXPECT_EQ (driver.gridContent().getWidth(), c.usableWidth);
        // The content is never lower than 554. The shortest case here has two rows and 2 * 290 +
        // 32 = 612, so the rows decide the height in all of them.
        EXPECT_EQ (driver.gridContent().getHeight(), juce::jmax (554, rows * 290 + 32));
    }

    mc.setSize (1000, 680);
    EXPECT_EQ (driver.cards()[1]->getX(), 336) << "two columns at the window's size";
    EXPECT_EQ (driver.gridContent().getHeight(), 902) << "five cards, three rows";
}

TEST_F (SignedInScreenTest, SignedInChildrenStayHiddenWhileSignedOut)
{
    // The list type is spelled out because the addresses have different types, from which a plain
    // braced list could not be deduced.
    for (auto* c : std::initializer_list<juce::Component*> {
             &driver.pluginsButton(), &driver.signOutButton(), &driver.allButton(), &driver.viewport(),
             &driver.newsViewport(), &driver.detailPanel() })
        EXPECT_FALSE (c->isVisible()) << c->getName();

    EXPECT_TRUE (driver.folderButtons().isEmpty());
}

} // namespace pellory
