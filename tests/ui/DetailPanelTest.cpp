#include "ui/ProductFixtures.h"
#include "ui/UiTestSupport.h"
#include "support/Sandbox.h"
#include "ui/DetailPanel.h"
#include "ui/Palette.h"

namespace pellory
{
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

class DetailPanelTest : public SandboxTest
{
protected:
    void SetUp() override
    {
        panel.setBounds (560, 44, 440, 636);
        panel.onClose = [this] { ++closes; };
    }

    Controller controller { sandboxSettings (sandbox.root()) };
    DetailPanel panel { controller };
    int closes = 0;
};

TEST_F (DetailPanelTest, ShowRebuildsTheButtonsEvenForTheSameProduct)
{
    const auto product = makeProduct ("a");
    panel.show (product);
    ASSERT_EQ (panel.getButtons().size(), 1u);
    juce::Component::SafePointer<juce::TextButton> first (panel.getButtons()[0].get());

    panel.refresh();
    EXPECT_EQ (panel.getButtons()[0].get(), first.getComponent()) << "refresh keeps unchanged buttons";

    panel.show (product);
    ASSERT_EQ (panel.getButtons().size(), 1u);
    EXPECT_EQ (first.getComponent(), nullptr) << "show always rebuilds";
    EXPECT_EQ (panel.getChildren().size(), 1);
    EXPECT_TRUE (panel.isVisible());
    EXPECT_EQ (panel.getButtons()[0]->getBounds(), juce::Rectangle<int> (32, 420, 120, 30));
}

TEST_F (DetailPanelTest, ShowingAnotherProductReplacesTheButtons)
{
    panel.show (makeProduct ("a"));
    EXPECT_EQ (labelsOf (panel.getButtons()), "Installer|");

    // A product with no action must not keep the previous product's buttons.
    panel.show (makeProduct ("b", "plugin", false));
    EXPECT_EQ (labelsOf (panel.getButtons()), "");
    EXPECT_EQ (panel.getChildren().size(), 0);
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
    EXPECT_TRUE (panel.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (panel.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_EQ (closes, 1);

    panel.onClose = nullptr;
    EXPECT_FALSE (panel.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey))) << "nobody to close it";
}

TEST_F (DetailPanelTest, PaintsTheCloseCircleAndTheLeftEdge)
{
    panel.show (makeProduct ("a"));
    const auto image = paintToImage (panel);

    EXPECT_EQ (image.getPixelAt (0, 400), Palette::line) << "left edge below the header";
    EXPECT_EQ (image.getPixelAt (200, 600), Palette::window) << "background";
    EXPECT_EQ (image.getPixelAt (32, 380), Palette::line) << "separator";
    EXPECT_EQ (image.getPixelAt (407, 380), Palette::line);
    EXPECT_EQ (image.getPixelAt (408, 380), Palette::window);

    const auto cross = image.getPixelAt (408, 28); // centre of the cross
    EXPECT_GT (cross.getBrightness(), 0.8f);
}

} // namespace pellory
