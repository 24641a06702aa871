#include "ui/ProductFixtures.h"
#include "ui/SignedInHub.h"
#include "ui/UiTestSupport.h"
#include "support/Sandbox.h"
#include "support/TimeScale.h"
#include "ui/Palette.h"
#include "ui/Look.h"
#include "ui/SearchField.h"
#include "support/PoolGate.h"
#include "support/Utf8.h"

namespace pellory
{
// Keyboard use in a real window: needs a display (Xvfb in CI), skipped elsewhere.
namespace
{

/** Puts the focus in the search field, whose editor then holds it. */
void focusSearch (WindowDriver& p)
{
    p.get<SearchField> ("search").grabKeyboardFocus();
    ASSERT_TRUE (runMessageLoopUntil ([] {
        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        return focused != nullptr && focused->getComponentID() == "searchEditor";
    }));
}

/** The main component in a focused window of its own. */
struct KeyboardWindow
{
    explicit KeyboardWindow (juce::Component& mc) : window ("Pellory", Palette::window, 0)
    {
        window.setUsingNativeTitleBar (false);
        window.setTitleBarHeight (0);
        window.setContentNonOwned (&mc, true);
        window.setVisible (true);

        // Without a window manager the window gets the input focus as a click would give it.
        focused = runMessageLoopUntil ([this] {
            if (auto* peer = window.getPeer())
            {
                juce::ChildProcess xdotool;
                const auto id = juce::String ((juce::pointer_sized_uint) peer->getNativeHandle());

                if (xdotool.start (juce::StringArray { "xdotool", "windowfocus", "--sync", id }, 0))
                    xdotool.waitForProcessToFinish (stretched (2000));

                return peer->isFocused();
            }

            return false;
        });
    }

    ~KeyboardWindow() { window.clearContentComponent(); }

    bool press (const juce::KeyPress& key) { return window.getPeer()->handleKeyPress (key); }
    bool tab (int times = 1, bool back = false)
    {
        bool used = true;

        for (int i = 0; i < times; ++i)
            used = press (juce::KeyPress (juce::KeyPress::tabKey, back ? juce::ModifierKeys::shiftModifier : 0, 0)) && used;

        return used;
    }

    juce::DocumentWindow window;
    bool focused = false;
};

juce::Component* focusedComponent() { return juce::Component::getCurrentlyFocusedComponent(); }

bool noDisplay() { return juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty(); }
} // namespace

using WindowKeyboardTest = SandboxTest;

TEST_F (WindowKeyboardTest, SignedOutFormStartsInTheEmailAndTabsInReadingOrder)
{
    if (noDisplay())
        GTEST_SKIP() << "no DISPLAY: run under Xvfb";

    SignedInHub hub (sandbox.root(), productsAnswer ({}));
    auto& p = *hub.driver;
    KeyboardWindow kw (*hub.mc);
    ASSERT_TRUE (kw.focused);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return focusedComponent() == &p.emailEditor(); }))
        << "initial focus in the e-mail field";

    // The system activates the window when it gets round to it, which focuses the window itself.
    kw.window.grabKeyboardFocus();
    EXPECT_TRUE (runMessageLoopUntil ([&] { return focusedComponent() == &p.emailEditor(); }))
        << "the first keys typed still reach the e-mail field";

    struct Step
    {
        const char* name;
        juce::Component* expected;
    };
    const Step signIn[] = {
        { "password",            &p.passwordEditor()   },
        { "submit",              &p.submitButton()     },
        { "create account",      &p.switchModeButton() },
        { "forgot",              &p.forgotButton()     },
        { "wraps to the e-mail", &p.emailEditor()      },
    };

    for (const auto& s : signIn)
    {
        SCOPED_TRACE (s.name);
        kw.tab();
        EXPECT_EQ (focusedComponent(), s.expected);
    }

    kw.tab (1, true);
    EXPECT_EQ (focusedComponent(), &p.forgotButton()) << "Shift+Tab goes back";

    // Nothing focused (as before any click): the first Tab still lands in the form.
    juce::Component::unfocusAllComponents();
    ASSERT_EQ (focusedComponent(), nullptr);
    EXPECT_TRUE (kw.tab());
    EXPECT_EQ (focusedComponent(), &p.emailEditor());

    // Sign-up form: Tab reaches the newsletter box and Space ticks it.
    p.setSignUpMode (true);
    p.emailEditor().grabKeyboardFocus();
    kw.tab (3);
    ASSERT_EQ (focusedComponent(), &p.newsletterToggle());
    EXPECT_FALSE (p.newsletterToggle().getToggleState());
    EXPECT_TRUE (kw.press (juce::KeyPress (juce::KeyPress::spaceKey, 0, ' ')));
    EXPECT_TRUE (runMessageLoopUntil ([&] { return p.newsletterToggle().getToggleState(); }));

    // The focused control shows it: a ring on the box's row.
    const auto image = paintToImage (p.newsletterToggle());
    EXPECT_GT (image.getPixelAt (image.getWidth() / 2, 0).getBrightness(), 0.9f);
}

// Each blink was a repaint, and JUCE's caret ticked for as long as its field existed, focused
// or not, signed in or out: the window woke several times a second at rest.
TEST_F (WindowKeyboardTest, TheCaretBlinksThenRestsLitAndNoCaretTicksAtRest)
{
    if (noDisplay())
        GTEST_SKIP() << "no DISPLAY: run under Xvfb";

    SignedInHub hub (sandbox.root(), productsAnswer ({}));
    auto& p = *hub.driver;
    KeyboardWindow kw (*hub.mc);
    ASSERT_TRUE (kw.focused);
    p.emailEditor().grabKeyboardFocus();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return focusedComponent() == &p.emailEditor(); }));

    const std::function<juce::CaretComponent*(juce::Component&)> caretOf = [&] (juce::Component& c) -> juce::CaretComponent* {
        for (auto* child : c.getChildren())
            if (auto* caret = dynamic_cast<juce::CaretComponent*> (child))
                return caret;
            else if (auto* inner = caretOf (*child))
                return inner;

        return nullptr;
    };

    juce::TextEditor* const editors[] = { &p.emailEditor(), &p.passwordEditor(), &p.confirmEditor() };
    auto* email = caretOf (p.emailEditor());
    ASSERT_NE (email, nullptr);

    const auto restingElsewhere = [&] (juce::TextEditor* focused) {
        for (auto* e : editors)
            if (e != focused)
                if (auto* caret = caretOf (*e); caret != nullptr && (Look::isCaretBlinking (*caret) || caret->isVisible()))
                    return false;

        return true;
    };

    // Blinking in the focused field; the others are out of sight and at rest within one blink.
    bool sawOn = false, sawOff = false;
    ASSERT_TRUE (runMessageLoopUntil ([&] {
        (email->isVisible() ? sawOn : sawOff) = true;
        return sawOn && sawOff && restingElsewhere (&p.emailEditor());
    }, 3000))
        << "blinks: on " << sawOn << ", off " << sawOff;
    EXPECT_TRUE (Look::isCaretBlinking (*email));

    // Ten seconds after the caret last moved it stays lit, and nothing ticks for it. A slow
    // build may move it (a layout, a focus change) late, so the wait is for the blink to end,
    // with a bound that stretches.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return ! Look::isCaretBlinking (*email); }, 12000));
    EXPECT_TRUE (email->isVisible());
    runMessageLoopFor (1000);
    EXPECT_TRUE (email->isVisible()) << "stays lit";
    EXPECT_FALSE (Look::isCaretBlinking (*email));

    // Typing moves it: it blinks again. Leaving the field hides it and stops it.
    EXPECT_TRUE (kw.press (juce::KeyPress ('a', 0, 'a')));
    EXPECT_TRUE (Look::isCaretBlinking (*email)) << "typing";
    p.passwordEditor().grabKeyboardFocus();
    EXPECT_TRUE (runMessageLoopUntil ([&] { return restingElsewhere (&p.passwordEditor()); }, 3000))
        << "the e-mail's caret hides and stops with the focus gone";
}

TEST_F (WindowKeyboardTest, CardsAndTheirButtonsAreReachedAndPressedWithTheKeyboard)
{
    if (noDisplay())
        GTEST_SKIP() << "no DISPLAY: run under Xvfb";

    SignedInHub hub (sandbox.root(), productsAnswer ({ productJson ("a"), productJson ("b") }));
    PoolGate descriptors; // each install's first request waits here until the gate opens
    hub.script.answerWith ([wait = descriptors.waiter()] (const RecordedCall&) {
        wait();
        return HttpResponse { 503, "{}" };
    });
    auto& p = *hub.driver;
    KeyboardWindow kw (*hub.mc);
    ASSERT_TRUE (kw.focused);

    // Return in the password field signs in; the focused field goes with the form, and the
    // Controller's own broadcast brings the catalogue (no notify from the test).
    p.passwordEditor().grabKeyboardFocus();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return focusedComponent() == &p.passwordEditor(); }));
    EXPECT_TRUE (kw.press (juce::KeyPress (juce::KeyPress::returnKey)));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return hub.controller().isSignedIn() && ! p.cards().empty(); }));
    EXPECT_FALSE (p.hasFormFields());
    ASSERT_TRUE (runMessageLoopUntil ([&] { return focusedComponent() == &p.pluginsButton(); }))
        << "the current view's item after signing in";

    // Seven sidebar items, three filters and the search field come first, then the first card
    // and its button.
    kw.tab (11);
    auto& card = *p.cards()[0];
    ASSERT_EQ (focusedComponent(), &card);
    const auto ring = paintToImage (card);
    EXPECT_GT (ring.getPixelAt (150, 0).getBrightness(), 0.9f) << "the focused card is outlined";

    // Return on the card opens the panel; Escape closes it and gives the card its focus back.
    EXPECT_TRUE (kw.press (juce::KeyPress (juce::KeyPress::returnKey)));
    ASSERT_TRUE (p.detailPanel().isVisible());
    EXPECT_EQ (p.detailPanel().getProduct().id, "a");
    EXPECT_EQ (focusedComponent(), &p.detailPanel());
    EXPECT_TRUE (kw.press (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (p.detailPanel().isVisible());
    EXPECT_EQ (focusedComponent(), &card);

    // Escape closes the panel wherever the focus is.
    card.mouseUp (mouseEventAt (card, { 40, 40 }));
    ASSERT_TRUE (p.detailPanel().isVisible());
    p.pluginsButton().grabKeyboardFocus();
    EXPECT_TRUE (kw.press (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (p.detailPanel().isVisible());

    // The card's main button, reached with Tab and pressed with Return, then with Space.
    card.grabKeyboardFocus();
    kw.tab();
    ASSERT_EQ (focusedComponent(), card.getButtons()[0].get());
    EXPECT_EQ (card.getButtons()[0]->getButtonText(), "Installer");
    EXPECT_TRUE (kw.press (juce::KeyPress (juce::KeyPress::returnKey)));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return hub.controller().hasRunningJobs(); }));
    p.notify();

    // "Annuler" took the pressed button's place, and the focus went to the card: a second key
    // opens the panel rather than cancelling.
    ASSERT_EQ (card.getButtons()[0]->getButtonText(), "Annuler");
    ASSERT_EQ (focusedComponent(), &card);
    EXPECT_TRUE (kw.press (juce::KeyPress (juce::KeyPress::spaceKey, 0, ' ')));
    EXPECT_TRUE (p.detailPanel().isVisible());
    EXPECT_TRUE (kw.press (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_TRUE (hub.controller().hasRunningJobs()) << "not cancelled";
    descriptors.open();
    ASSERT_TRUE (runMessageLoopUntil ([&] { p.notify(); return hub.controller().getBusyCount() == 0; }));
    p.notify();
    EXPECT_EQ (hub.script.countCalls ("/v1/download/a/"), 1);
    ASSERT_EQ (focusedComponent(), &card);
    kw.tab();
    ASSERT_EQ (focusedComponent(), card.getButtons()[0].get());
    EXPECT_TRUE (kw.press (juce::KeyPress (juce::KeyPress::spaceKey, 0, ' ')));
    EXPECT_TRUE (runMessageLoopUntil ([&] { return hub.script.countCalls ("/v1/download/a/") == 2; }));
    ASSERT_TRUE (runMessageLoopUntil ([&] { p.notify(); return hub.controller().getBusyCount() == 0; }));
}

TEST_F (WindowKeyboardTest, TabWalksEveryProductOfAGridLongerThanTheView)
{
    if (noDisplay())
        GTEST_SKIP() << "no DISPLAY: run under Xvfb";

    // Far more products than the view holds: only the cards near it exist at any time.
    constexpr int count = 30;
    juce::StringArray products;

    for (int i = 0; i < count; ++i)
        products.add (productJson (juce::String (i)));

    SignedInHub hub (sandbox.root(), productsAnswer (products));
    auto& p = *hub.driver;
    KeyboardWindow kw (*hub.mc);
    ASSERT_TRUE (kw.focused);
    ASSERT_TRUE (hub.signIn());
    ASSERT_LT (p.cards().size(), (size_t) count);

    const auto focusedProduct = [&p] {
        for (auto& card : p.cards())
            if (card->hasKeyboardFocus (true))
                return card->getProduct().id + (card->hasKeyboardFocus (false) ? "" : "/button");

        return juce::String ("outside the grid");
    };

    // In from the search field, the filter row's last control, then card and button of each
    // product in turn, scrolled into view.
    focusSearch (p);

    for (int i = 0; i < count; ++i)
    {
        for (const auto* part : { "", "/button" })
        {
            SCOPED_TRACE ("product " + juce::String (i) + part);
            kw.tab();
            ASSERT_EQ (focusedProduct(), juce::String (i) + part);
            auto* focused = focusedComponent();
            EXPECT_TRUE (runMessageLoopUntil ([&] {
                const auto inView = p.viewport().getLocalArea (focused, focused->getLocalBounds());
                return p.viewport().getLocalBounds().contains (inView);
            })) << "scrolled into view";
        }
    }

    kw.tab();
    EXPECT_EQ (focusedProduct(), "outside the grid") << "after the last product";

    // Back in from after the grid, wherever the view was scrolled: the last product's button.
    p.viewport().setViewPosition (0, 0);
    p.pluginsButton().grabKeyboardFocus();

    for (int i = 0; i < 4 && focusedProduct() == "outside the grid"; ++i)
        kw.tab (1, true);

    EXPECT_EQ (focusedProduct(), juce::String (count - 1) + "/button");

    // The focused card stays while the wheel scrolls it far out of view, and Tab goes on from it.
    p.viewport().setViewPosition (0, 0);
    kw.tab (1, true);
    kw.tab (1, true);
    ASSERT_EQ (focusedProduct(), juce::String (count - 2) + "/button");
    p.viewport().setViewPosition (0, 0);
    EXPECT_EQ (focusedProduct(), juce::String (count - 2) + "/button");
    kw.tab();
    EXPECT_EQ (focusedProduct(), juce::String (count - 1));

    // Forward from before the grid, with the view at the bottom: the first product.
    focusSearch (p);
    kw.tab();
    EXPECT_EQ (focusedProduct(), "0");
}

TEST_F (WindowKeyboardTest, CtrlFSearchesFromAnywhereAndEscapeEmptiesTheFieldFirst)
{
    if (noDisplay())
        GTEST_SKIP() << "no DISPLAY: run under Xvfb";

    SignedInHub hub (sandbox.root(), productsAnswer ({ productJson ("a"), productJson ("b"), productJson ("c") }));
    auto& p = *hub.driver;
    KeyboardWindow kw (*hub.mc);
    ASSERT_TRUE (kw.focused);
    ASSERT_TRUE (hub.signIn());
    const auto inSearch = [] {
        auto* focused = focusedComponent();
        return focused != nullptr && focused->getComponentID() == "searchEditor";
    };

    // From the updates view, which has no search field: back to the grid, the field focused.
    p.updatesButton().onClick();
    p.updatesButton().grabKeyboardFocus();
    EXPECT_TRUE (kw.press (juce::KeyPress ('f', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_EQ (p.filter(), LibraryScreen::showAll);
    ASSERT_TRUE (runMessageLoopUntil (inSearch));

    // Typed keys filter as they come.
    kw.press (juce::KeyPress ('B', juce::ModifierKeys::shiftModifier, 'B'));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return p.gridContent().getNumProducts() == 1; }));
    EXPECT_EQ (p.gridContent().getProduct (0).id, "b");

    // With the panel open, Escape empties the field, then closes the panel.
    p.cards()[0]->mouseUp (mouseEventAt (*p.cards()[0], { 40, 40 }));
    ASSERT_TRUE (p.detailPanel().isVisible());
    EXPECT_TRUE (kw.press (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (p.get<SearchField> ("search").getText(), "");
    EXPECT_EQ (p.gridContent().getNumProducts(), 3);
    EXPECT_TRUE (p.detailPanel().isVisible());
    EXPECT_TRUE (kw.press (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (p.detailPanel().isVisible());

    // Ctrl+F from a card.
    p.cards()[1]->grabKeyboardFocus();
    EXPECT_TRUE (kw.press (juce::KeyPress ('f', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_TRUE (runMessageLoopUntil (inSearch));
}

TEST_F (WindowKeyboardTest, FocusedNewsItemScrollsIntoViewAndOpensItsLink)
{
    if (noDisplay())
        GTEST_SKIP() << "no DISPLAY: run under Xvfb";

    juce::StringArray items;

    for (int i = 0; i < 7; ++i)
        items.add (newsJson (juce::String (i), 1700000000 - i, "https://example.com/" + juce::String (i)));

    SignedInHub hub (sandbox.root(), productsAnswer ({}), newsAnswer (items));
    auto& p = *hub.driver;
    KeyboardWindow kw (*hub.mc);
    ASSERT_TRUE (kw.focused);
    ASSERT_TRUE (hub.signIn());
    p.newsButton().onClick();

    auto* last = p.newsView().getItemComponents().back();
    last->grabKeyboardFocus();
    ASSERT_EQ (focusedComponent(), last);
    const auto& vp = p.newsViewport();
    EXPECT_TRUE (runMessageLoopUntil ([&] { return vp.getViewPositionY() + vp.getViewHeight() >= last->getBottom(); }))
        << "scrolled into view";

    EXPECT_TRUE (kw.press (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_EQ (hub.opened, juce::StringArray ({ "https://example.com/6" }));
    EXPECT_EQ (utf8 ("Nouveautés"), p.newsButton().getButtonText());
}

TEST_F (WindowKeyboardTest, ArrowKeysHomeAndEndMoveBetweenCards)
{
    if (noDisplay())
        GTEST_SKIP() << "no DISPLAY: run under Xvfb";

    constexpr int count = 13;
    juce::StringArray products;

    for (int i = 0; i < count; ++i)
        products.add (productJson (juce::String (i)));

    SignedInHub hub (sandbox.root(), productsAnswer (products));
    auto& p = *hub.driver;
    KeyboardWindow kw (*hub.mc);
    ASSERT_TRUE (kw.focused);
    ASSERT_TRUE (hub.signIn());

    auto& grid = p.gridContent();
    int columns = 1;

    while (columns < count && grid.boundsOf (columns).getY() == grid.boundsOf (0).getY())
        ++columns;

    ASSERT_EQ (columns, 2) << "the layout this table is written for: rows of 2, the last one short";

    const auto focusedIndex = [&p]() -> juce::String {
        for (auto& card : p.cards())
            if (card->hasKeyboardFocus (true))
                return card->getProduct().id + (card->hasKeyboardFocus (false) ? "" : "/button");

        return "outside the grid";
    };

    p.cards()[0]->grabKeyboardFocus();

    struct Step
    {
        int key;
        const char* focused;
    };
    const Step steps[] = {
        { juce::KeyPress::rightKey, "1"  },
        { juce::KeyPress::rightKey, "2"  }, // on to the next row
        { juce::KeyPress::downKey,  "4"  },
        { juce::KeyPress::leftKey,  "3"  },
        { juce::KeyPress::upKey,    "1"  },
        { juce::KeyPress::upKey,    "1"  }, // the first row stays
        { juce::KeyPress::endKey,   "12" }, // far below the view
        { juce::KeyPress::downKey,  "12" },
        { juce::KeyPress::rightKey, "12" },
        { juce::KeyPress::upKey,    "10" },
        { juce::KeyPress::rightKey, "11" },
        { juce::KeyPress::downKey,  "12" }, // the short last row
        { juce::KeyPress::homeKey,  "0"  },
        { juce::KeyPress::leftKey,  "0"  },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (juce::KeyPress (step.key).getTextDescription() + " to " + step.focused);
        EXPECT_TRUE (kw.press (juce::KeyPress (step.key)));
        ASSERT_EQ (focusedIndex(), step.focused);
        auto* focused = focusedComponent();
        EXPECT_TRUE (runMessageLoopUntil ([&] {
            const auto inView = p.viewport().getLocalArea (focused, focused->getLocalBounds());
            return p.viewport().getLocalBounds().contains (inView);
        })) << "scrolled into view";
    }

    // From one of a card's buttons too: to the neighbouring card itself.
    kw.tab();
    ASSERT_EQ (focusedIndex(), "0/button");
    EXPECT_TRUE (kw.press (juce::KeyPress (juce::KeyPress::rightKey)));
    EXPECT_EQ (focusedIndex(), "1");
}

TEST_F (WindowKeyboardTest, TheFocusRingIsTwoPixelsAndStandsOutOnEveryButton)
{
    if (noDisplay())
        GTEST_SKIP() << "no DISPLAY: run under Xvfb";

    /** Each kind of button on the surface it sits on, in the hub's look. */
    struct Host : juce::Component
    {
        Host()
        {
            setLookAndFeel (&look);
            primary.getProperties().set ("primary", true);
            flat.getProperties().set ("flat", true);

            for (auto* b : { &primary, &secondary, &flat })
                addAndMakeVisible (*b);

            setSize (600, 200);
            primary.setBounds (20, 40, 120, 28);
            secondary.setBounds (160, 40, 120, 28);
            flat.setBounds (300, 40, 120, 28);
        }

        ~Host() override { setLookAndFeel (nullptr); }

        void paint (juce::Graphics& g) override
        {
            g.fillAll (Palette::window);
            g.setColour (surface);
            g.fillRect (getLocalBounds().withTrimmedTop (20));
        }

        Look look;
        juce::Colour surface = Palette::window;
        juce::TextButton primary { "Installer" }, secondary { "Afficher" }, flat { "Plugins" };
    } host;

    KeyboardWindow kw (host);
    ASSERT_TRUE (kw.focused);
    Look::setKeyboardInUse (true);

    struct Case
    {
        const char* name;
        juce::TextButton& button;
        juce::Colour surface, fill;
    };
    const Case cases[] = {
        { "primary on the window",   host.primary,   Palette::window,  Palette::text    },
        { "primary on a card",       host.primary,   Palette::panel,   Palette::text    },
        { "secondary on the window", host.secondary, Palette::window,  Palette::field   },
        { "secondary on a card",     host.secondary, Palette::panel,   Palette::field   },
        { "flat on the sidebar",     host.flat,      Palette::sidebar, Palette::sidebar },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        host.surface = c.surface;
        c.button.grabKeyboardFocus();
        ASSERT_TRUE (runMessageLoopUntil ([&] { return c.button.hasKeyboardFocus (false); }));

        // Down the middle of the button from the surface above it: outer band, inner band, fill.
        const auto image = paintToImage (host);
        const auto x = c.button.getBounds().getCentreX();
        const auto top = c.button.getY();
        const auto outer = image.getPixelAt (x, top), inner = image.getPixelAt (x, top + 2);

        EXPECT_EQ (image.getPixelAt (x, top - 1), c.surface);
        EXPECT_EQ (image.getPixelAt (x, top + 1), outer) << "the outer band is 2 px";
        EXPECT_EQ (image.getPixelAt (x, top + 3), inner) << "the inner band is 2 px";
        EXPECT_EQ (image.getPixelAt (x, top + 5), c.fill) << "the fill inside the ring";
        EXPECT_GE (contrastRatio (outer, c.surface), 3.0) << "the ring against what is around the button";
        EXPECT_GE (juce::jmax (contrastRatio (outer, c.fill), contrastRatio (inner, c.fill)), 3.0)
            << "the ring against the button's own fill";
        EXPECT_GE (contrastRatio (outer, inner), 3.0) << "the two bands against each other";
    }

    Look::setKeyboardInUse (false);
}

TEST_F (WindowKeyboardTest, TheQuitQuestionIsAnsweredWithTheKeyboard)
{
    if (noDisplay())
        GTEST_SKIP() << "no DISPLAY: run under Xvfb";

    SignedInHub hub (sandbox.root(), productsAnswer ({ productJson ("a"), productJson ("b") }));
    PoolGate held;
    hub.script.answerWith ([wait = held.waiter()] (const RecordedCall&) {
        wait();
        return HttpResponse { 503, "{}" };
    });
    auto& p = *hub.driver;
    auto& mc = *hub.mc;
    int quits = 0;
    mc.onQuitConfirmed = [&] { ++quits; };
    KeyboardWindow kw (mc);
    ASSERT_TRUE (kw.focused);
    ASSERT_TRUE (hub.signIn());

    auto& card = *p.cards()[1];
    card.getButtons()[0]->onClick();
    p.notify();
    card.grabKeyboardFocus();
    ASSERT_FALSE (mc.mayQuitNow());

    auto* stay = mc.defaultFocus();
    ASSERT_NE (stay, nullptr);
    EXPECT_EQ (focusedComponent(), stay) << "the question starts on Rester";
    EXPECT_EQ (dynamic_cast<juce::Button*> (stay)->getButtonText(), "Rester");
    ASSERT_EQ (mc.focusOrder().size(), 2u) << "nothing under the veil takes the focus";
    auto* quit = mc.focusOrder()[0];
    kw.tab();
    EXPECT_EQ (focusedComponent(), quit);
    kw.tab();
    EXPECT_EQ (focusedComponent(), stay);

    // Escape stays, back where the focus was; Space or Return on Quitter quits.
    EXPECT_TRUE (kw.press (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (stay->isShowing());
    EXPECT_EQ (focusedComponent(), &card);
    EXPECT_EQ (quits, 0);

    for (const auto& key : { juce::KeyPress (juce::KeyPress::spaceKey, 0, ' '), juce::KeyPress (juce::KeyPress::returnKey) })
    {
        SCOPED_TRACE (key.getTextDescription());
        ASSERT_FALSE (mc.mayQuitNow());
        kw.tab (1, true);
        ASSERT_EQ (focusedComponent(), quit);
        EXPECT_TRUE (kw.press (key));
        EXPECT_TRUE (runMessageLoopUntil ([&] { return quits == 1; }));
        quits = 0;
        kw.press (juce::KeyPress (juce::KeyPress::escapeKey));
    }
}

} // namespace pellory
