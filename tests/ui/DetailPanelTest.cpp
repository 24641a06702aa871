/*
 * Checks the detail panel on its own, without the main window: price wording, rebuilding of the
 * buttons, closing, painting and scrolling of the description. The tests call the mouse and key
 * handlers directly and read the result from the panel's children, from its pixels or from a
 * counter. Only the keyboard scrolling needs the message loop, because its effect arrives later.
 */
#include "ui/ProductFixtures.h"
#include "ui/UiTestSupport.h"
#include "support/MessageLoop.h"
#include "support/Sandbox.h"
#include "ui/DetailPanel.h"
#include "ui/HubStateFixtures.h"
#include "ui/Palette.h"

namespace pellory
{
// Whole amounts lose their decimals and others keep two: 950 cents read "9.50", 900 read "9". Zero
// is worded as free, and a negative count gives no amount at all.
TEST (DetailPanelPrice, TextFollowsTheCents)
{
    struct Case
    {
        int cents;
        const char* currency;
        juce::String text;
    };
    const Case cases[] = {
        { 0,         "EUR", "Gratuit"                               },
        { 950,       "EUR", "9.50 EUR"                              },
        { 900,       "EUR", "9 EUR"                                 },
        { 999,       "USD", "9.99 USD"                              },
        { 500,       "USD", "5 USD"                                 },
        { 1,         "EUR", "0.01 EUR"                              },
        { 199999999, "EUR", "1999999.99 EUR"                        },
        { 200000000, "EUR", "2000000 EUR"                           }, // no exponent notation for large whole amounts
        { -1,        "EUR", juce::String::fromUTF8 ("\xe2\x80\x94") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.cents) + " " + c.currency);
        EXPECT_EQ (DetailPanel::priceText (c.cents, c.currency), c.text);
    }
}

namespace
{
// Counts the visible buttons that are direct children of the component. Unlike getButtons, this
// also finds a button that the panel no longer lists but has left on screen.
int buttonChildren (juce::Component& c)
{
    int n = 0;

    // Shown ones: the verify button stays a hidden child while nothing is installed.
    for (auto* child : c.getChildren())
        n += dynamic_cast<juce::Button*> (child) != nullptr && child->isVisible() ? 1 : 0;

    return n;
}
} // namespace

class DetailPanelTest : public SandboxTest
{
protected:
    void SetUp() override
    {
        // The place the panel takes in a 1000 × 680 window, below the 44-pixel title strip. The
        // coordinates in the tests are relative to the panel, so its top-left corner is 0, 0.
        panel.setBounds (560, 44, 440, 636);
        panel.onClose = [this] { ++closes; };
    }

    // Declared before the panel, which is built from it: members are created in this order and
    // destroyed in reverse, so the recorder outlives the panel.
    RecordingActions actions;
    std::shared_ptr<const HubState> state = stateWith();
    DetailPanel panel { actions };
    int closes = 0;
};

// Separates the two ways to give the panel a state: refresh keeps buttons that need no change,
// show replaces them even for the same product.
TEST_F (DetailPanelTest, ShowRebuildsTheButtonsEvenForTheSameProduct)
{
    const auto product = makeProduct ("a");
    panel.show (product, state);
    ASSERT_EQ (panel.getButtons().size(), 1u);
    // A SafePointer turns null when its component is deleted. A plain address would not prove the
    // rebuild, since the new button could be allocated at the same place.
    juce::Component::SafePointer<juce::TextButton> first (panel.getButtons()[0].get());

    panel.refresh (state);
    EXPECT_EQ (panel.getButtons()[0].get(), first.getComponent()) << "refresh keeps unchanged buttons";

    panel.show (product, state);
    ASSERT_EQ (panel.getButtons().size(), 1u);
    EXPECT_EQ (first.getComponent(), nullptr) << "show always rebuilds";
    // The old button must also be gone from the panel's children, not just from its list.
    EXPECT_EQ (buttonChildren (panel), 1);
    EXPECT_TRUE (panel.isVisible());
    EXPECT_EQ (panel.getButtons()[0]->getBounds(), juce::Rectangle<int> (32, 420, 120, 30));
}

TEST_F (DetailPanelTest, ShowingAnotherProductReplacesTheButtons)
{
    panel.show (makeProduct ("a"), state);
    EXPECT_EQ (labelsOf (panel.getButtons()), "Installer|");

    // A product with no action must not keep the previous product's buttons.
    panel.show (makeProduct ("b", "plugin", false), state);
    EXPECT_EQ (labelsOf (panel.getButtons()), "");
    EXPECT_EQ (buttonChildren (panel), 0);
    EXPECT_EQ (panel.getProduct().id, "b");
}

TEST_F (DetailPanelTest, ClosesOnTheCircleOrEscape)
{
    struct Case
    {
        const char* name;
        int x, y;
        bool closes;
    };
    // The square covers x 392 to 423 and y 12 to 43, both ends included. Its corners lie outside
    // the drawn circle and still close the panel.
    const Case cases[] = {
        { "top-left of the circle's square", 392, 12,  true  },
        { "bottom-right of the square",      423, 43,  true  },
        { "left of the square",              391, 20,  false },
        { "right of the square",             424, 20,  false },
        { "above the square",                400, 11,  false },
        { "below the square",                400, 44,  false },
        { "description",                     100, 500, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        closes = 0;
        panel.mouseUp (mouseEventAt (panel, { c.x, c.y }));
        EXPECT_EQ (closes, c.closes ? 1 : 0);
    }

    closes = 0;
    // A result of true means the key was used. Return is passed on, so the two presses close the
    // panel once.
    EXPECT_TRUE (panel.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (panel.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_EQ (closes, 1);

    panel.onClose = nullptr;
    // Without a handler Escape is not claimed, so that another component can still use it.
    EXPECT_FALSE (panel.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey))) << "nobody to close it";
}

TEST_F (DetailPanelTest, PaintsTheCloseCircleAndTheLeftEdge)
{
    panel.show (makeProduct ("a"), state);
    const auto image = paintToImage (panel);

    EXPECT_EQ (image.getPixelAt (0, 400), Palette::line) << "left edge below the header";
    EXPECT_EQ (image.getPixelAt (200, 600), Palette::window) << "background";
    EXPECT_EQ (image.getPixelAt (32, 380), Palette::line) << "separator";
    // The separator runs from x = 32 to 407, which leaves 32 pixels of margin on both sides of the
    // 440.
    EXPECT_EQ (image.getPixelAt (407, 380), Palette::line);
    EXPECT_EQ (image.getPixelAt (408, 380), Palette::window);

    const auto cross = image.getPixelAt (408, 28); // centre of the cross
    EXPECT_GT (cross.getBrightness(), 0.8f);
}

// Scrolls one long description by wheel and by keys, then switches to a short one to see that the
// position and the scroll bar are reset.
TEST_F (DetailPanelTest, ALongDescriptionScrollsWithTheWheelAndTheKeys)
{
    auto product = makeProduct ("a");
    juce::StringArray sentences;

    for (int i = 0; i < 40; ++i)
        sentences.add ("Sentence number " + juce::String (i) + " of a description longer than the panel.");

    product.description = sentences.joinIntoString (" ") + " LAST";
    panel.show (product, state);

    auto& viewport = panel.getDescriptionViewport();
    auto* text = viewport.getViewedComponent();
    ASSERT_NE (text, nullptr);
    EXPECT_LE (viewport.getBottom(), panel.getHeight()) << "inside the panel";
    EXPECT_GE (viewport.getY(), panel.getButtons()[0]->getBottom()) << "below the buttons";
    // The rest of the test depends on an overflow, so it stops here if the text fits.
    ASSERT_GT (text->getHeight(), viewport.getViewHeight());
    EXPECT_TRUE (viewport.getVerticalScrollBar().isVisible());

    // The whole text is drawn: the end's ink lies near the content's bottom, nothing under it.
    const auto whole = paintToImage (*text);
    // The strip covers the last 24 to 4 pixels of the content and must hold ink. The bottom row
    // must stay dark: ink there would mean that a line is cut by the component's edge.
    EXPECT_GT (brightestIn (whole, { 0, text->getHeight() - 24, text->getWidth(), 20 }), 0.5f) << "the last line";
    EXPECT_LT (brightestIn (whole, { 0, text->getHeight() - 1, text->getWidth(), 1 }), 0.2f) << "no line cut";

    // The wheel over the text, then the keys with the focus on the panel or on its button.
    juce::MouseWheelDetails wheel {};
    // A negative delta moves the view down. JUCE hands wheel events that a component does not
    // handle to its parent, so the event given to the text reaches the viewport.
    wheel.deltaY = -0.5f;
    text->mouseWheelMove (mouseEventAt (*text, { 50, 20 }), wheel);
    const auto afterWheel = viewport.getViewPositionY();
    EXPECT_GT (afterWheel, 0);

    // The scroll bar moves the view on the message loop.
    const auto press = [&] (int keyCode, std::function<bool (int)> where) {
        // The key must be claimed at once, but the position is polled while the message loop runs;
        // reading it directly after the press could still give the old value.
        EXPECT_TRUE (panel.keyPressed (juce::KeyPress (keyCode)));
        return runMessageLoopUntil ([&] { return where (viewport.getViewPositionY()); });
    };
    // The largest possible view position, where the last row of text meets the lower edge of the
    // view.
    const auto bottom = text->getHeight() - viewport.getViewHeight();

    EXPECT_TRUE (press (juce::KeyPress::downKey, [&] (int y) { return y > afterWheel; }));
    EXPECT_TRUE (press (juce::KeyPress::endKey, [&] (int y) { return y == bottom; }));
    EXPECT_TRUE (press (juce::KeyPress::pageUpKey, [&] (int y) { return y < bottom; }));
    EXPECT_TRUE (press (juce::KeyPress::homeKey, [&] (int y) { return y == 0; }));

    // Another product starts at the top of its own description.
    EXPECT_TRUE (press (juce::KeyPress::endKey, [&] (int y) { return y == bottom; }));
    auto other = makeProduct ("b");
    other.description = "Short.";
    panel.show (other, state);
    EXPECT_EQ (viewport.getViewPositionY(), 0);
    EXPECT_FALSE (viewport.getVerticalScrollBar().isVisible());
    // With nothing to scroll, the panel leaves the arrow keys to others.
    EXPECT_FALSE (panel.keyPressed (juce::KeyPress (juce::KeyPress::downKey))) << "keys go on to others";
}

} // namespace pellory
