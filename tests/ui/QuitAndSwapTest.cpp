#include "ui/SignedInHub.h"
#include "ui/UiTestSupport.h"
#include "support/PoolGate.h"
#include "support/Sandbox.h"
#include "ui/ActionButton.h"
#include "ui/Palette.h"
#include "ui/UiFont.h"

namespace pellory
{
// The window closed while a job runs, and buttons that appear where the pointer just clicked.
namespace
{
/** Every request the script has no route for (the download descriptor) waits here, so that a
    job stays running until the gate opens. */
struct HeldJobs
{
    explicit HeldJobs (ScriptedTransport& script)
    {
        script.answerWith ([wait = gate.waiter()] (const RecordedCall&) {
            wait();
            return HttpResponse { 503, "{}" };
        });
    }

    PoolGate gate; // opens when this goes
};

/** A press and release of the left button in the middle of a component, as the mouse does it. */
void clickOn (juce::Component& c)
{
    const auto centre = c.getLocalBounds().getCentre();
    c.mouseDown (mouseEventAt (c, centre));
    c.mouseUp (mouseEventAt (c, centre));
}
} // namespace

using QuitAndSwapTest = SandboxTest;

TEST_F (QuitAndSwapTest, ClosingWhileAJobRunsAsksAndOnlyQuitQuits)
{
    SignedInHub hub (sandbox.root(), productsAnswer ({ productJson ("a") }));
    ASSERT_TRUE (hub.signIn());
    int quits = 0;
    hub.mc->onQuitConfirmed = [&] { ++quits; };
    auto& mc = *hub.mc;
    QuitQuestion* question = nullptr;

    for (auto* child : mc.getChildren())
        if (auto* q = dynamic_cast<QuitQuestion*> (child))
            question = q;

    ASSERT_NE (question, nullptr);
    EXPECT_TRUE (mc.mayQuitNow()) << "nothing runs: the window closes at once";
    EXPECT_FALSE (question->isVisible());

    HeldJobs held (hub.script);
    hub.driver->cards()[0]->getButtons()[0]->onClick(); // Installer
    ASSERT_TRUE (hub.controller().hasRunningJobs());

    const auto unveiled = paintToImage (mc);
    EXPECT_FALSE (mc.mayQuitNow());
    ASSERT_TRUE (question->isVisible());
    EXPECT_EQ (question->getBounds(), mc.getLocalBounds()) << "the veil takes every click";
    EXPECT_EQ (question->quitButton.getButtonText(), "Quitter");
    EXPECT_EQ (question->stayButton.getButtonText(), "Rester");
    EXPECT_FALSE (mc.mayQuitNow()) << "asked again: the question stays";

    // The question's box in the hub's colours over a veil of the window.
    const auto image = paintToImage (mc);
    const auto box = question->boxBounds();
    EXPECT_EQ (image.getPixelAt (box.getX() + 20, box.getCentreY()), Palette::panel);
    EXPECT_GT (brightestIn (image, box.withTrimmedTop (28).withHeight (20).reduced (28, 0)), 0.85f) << "the question";
    EXPECT_LT (image.getPixelAt (240, 380).getBrightness(), unveiled.getPixelAt (240, 380).getBrightness() * 0.8f)
        << "the veil over the first card";

    // Escape stays, and the job goes on; the next close asks again.
    EXPECT_TRUE (mc.handleKey (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (question->isVisible());
    EXPECT_TRUE (hub.controller().hasRunningJobs());
    EXPECT_EQ (quits, 0);

    EXPECT_FALSE (mc.mayQuitNow());
    clickOn (question->stayButton);
    EXPECT_FALSE (question->isVisible());
    EXPECT_EQ (quits, 0);

    EXPECT_FALSE (mc.mayQuitNow());
    clickOn (question->quitButton);
    EXPECT_EQ (quits, 1);
}

TEST_F (QuitAndSwapTest, TheQuestionReadsWholeInEveryLanguage)
{
    const char* const texts[] = {
        "Une installation est en cours. Quitter quand même ?",
        "An installation is in progress. Quit anyway?",
        "Hay una instalación en curso. ¿Salir de todos modos?",
        "Eine Installation läuft gerade. Trotzdem beenden?",
    };

    // Two lines at most of the box's width, in the question's font.
    for (const auto* text : texts)
    {
        SCOPED_TRACE (text);
        juce::GlyphArrangement lines;
        lines.addJustifiedText (uiFont (13.0f, true), juce::String::fromUTF8 (text), 0.0f, 0.0f,
                                (float) (QuitQuestion::boxWidth - 56), juce::Justification::topLeft);
        EXPECT_LE (lines.getBoundingBox (0, -1, true).getHeight(), 2.0f * uiFont (13.0f, true).getHeight() + 1.0f);
    }
}

TEST_F (QuitAndSwapTest, AButtonMadeInPlaceOfAnotherIgnoresTheSecondClickOfADoubleClick)
{
    SignedInHub hub (sandbox.root(), productsAnswer ({ productJson ("a") }));
    ASSERT_TRUE (hub.signIn());
    HeldJobs held (hub.script);
    auto& driver = *hub.driver;
    auto& card = *driver.cards()[0];
    card.mouseUp (mouseEventAt (card, { 40, 40 }));
    ASSERT_TRUE (driver.detailPanel().isVisible());

    struct Case
    {
        const char* where;
        std::function<const std::vector<std::unique_ptr<juce::TextButton>>&()> buttons;
    };
    const Case cases[] = {
        { "card",  [&]() -> const auto& { return card.getButtons(); }                 },
        { "panel", [&]() -> const auto& { return driver.detailPanel().getButtons(); } },
    };

    // The first click starts the install; the "Annuler" made in its place, clicked at once,
    // does nothing, and only takes clicks once 400 ms have passed.
    clickOn (*cases[0].buttons()[0]);
    ASSERT_TRUE (hub.controller().hasRunningJobs());
    driver.notify();

    // Both were made at once: each ignores a click at once, then takes one after the pause.
    int presses[2] = {};

    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE (cases[i].where);
        ASSERT_EQ (cases[i].buttons().size(), 1u);
        auto& cancel = *cases[i].buttons()[0];
        ASSERT_EQ (cancel.getButtonText(), "Annuler");
        ASSERT_NE (dynamic_cast<ActionButton*> (&cancel), nullptr);
        cancel.onClick = [&presses, i] { ++presses[i]; };

        clickOn (cancel);
        EXPECT_EQ (presses[i], 0) << "the second click of a double click";
    }

    ASSERT_TRUE (runMessageLoopUntil ([&] {
        return dynamic_cast<ActionButton&> (*cases[0].buttons()[0]).takesClicks()
               && dynamic_cast<ActionButton&> (*cases[1].buttons()[0]).takesClicks();
    }, 2000));

    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE (cases[i].where);
        auto& cancel = *cases[i].buttons()[0];
        clickOn (cancel);
        EXPECT_EQ (presses[i], 1) << "a click after the pause";

        cancel.triggerClick(); // the keyboard is not held back
        ASSERT_TRUE (runMessageLoopUntil ([&] { return presses[i] == 2; }));
    }
}

} // namespace pellory
