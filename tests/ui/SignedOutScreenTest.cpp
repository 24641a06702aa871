/*
 * Tests the sign-in and sign-up forms: layout, texts, submitting, the status line and what remains
 * after signing in or out. Most tests use a main component whose transport never connects, set the
 * form through the driver and read the result from the controller or from an image of the window.
 * Clicks sent with triggerClick arrive through the message loop, so those tests run it until the
 * effect shows. A controller kept busy by a HeldTask has to be released and waited for before the
 * next case starts.
 */
#include "ui/WindowDriver.h"
#include "ui/SignedInHub.h"
#include "ui/UiTestSupport.h"
#include "support/MessageLoop.h"
#include "support/Sandbox.h"
#include "ui/Palette.h"
#include "support/Utf8.h"

namespace pellory
{
namespace
{

const juce::String mismatchText = utf8 ("Les deux mots de passe ne sont pas identiques.");

// Gives the first and last columns holding a pixel brighter than the threshold, or -1 and -1 if
// there is none. The end is the last lit column itself, not one past it, so for something centred
// in a window 1000 wide the two add up to about 1000.
juce::Range<int> inkedColumns (const juce::Image& image, juce::Rectangle<int> area, float threshold)
{
    int first = -1, last = -1;

    for (int x = area.getX(); x < area.getRight(); ++x)
        for (int y = area.getY(); y < area.getBottom(); ++y)
            if (image.getPixelAt (x, y).getBrightness() > threshold)
            {
                if (first < 0)
                    first = x;

                last = x;
                // One bright pixel settles the column, so the search goes on with the next x.
                break;
            }

    return { first, last };
}

/** Holds one pool task until released, so that the Controller reports itself busy. The
    task shares the event, which may outlive this object while the task wakes up. */
struct HeldTask
{
    explicit HeldTask (Controller& c)
    {
        // The lambda copies the shared pointer, which keeps the event alive for as long as the
        // task needs it. The limit of 20 seconds frees the pool thread even if nobody signals.
        c.runAsync ([event = release] { event->wait (20000); });
    }

    // This only signals. The task ends a little later on its own thread, so a test that needs an
    // idle controller still has to wait for the busy count to reach 0.
    ~HeldTask() { release->signal(); }

    // A manual-reset event stays signalled, so a task that starts only after the release returns
    // at once.
    std::shared_ptr<juce::WaitableEvent> release = std::make_shared<juce::WaitableEvent> (true);
};

class SignedOutScreenTest : public SandboxTest
{
protected:
    // The driver and the controller reference below both come from this component, so it has to be
    // declared first.
    MainComponent mc { sandboxSettings (sandbox.root()) };
    WindowDriver driver { mc };
    Controller& controller = mc.getController();

    // Hands the key straight to the editor, which therefore needs neither the focus nor a window
    // on the desktop.
    void pressReturn (juce::TextEditor& editor)
    {
        editor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    }
};
} // namespace

TEST_F (SignedOutScreenTest, StartsOnTheSignInForm)
{
    EXPECT_FALSE (driver.signUpMode());
    EXPECT_FALSE (driver.newsletterToggle().getToggleState());
    EXPECT_TRUE (driver.forgotButton().isVisible());
    EXPECT_FALSE (driver.confirmEditor().isVisible());
}

TEST_F (SignedOutScreenTest, EachFormShowsItsFieldsTextsAndLayout)
{
    // Bounds are expected for hidden components too, since they keep a position while they are not
    // shown.
    struct Expected
    {
        juce::Component* component;
        bool visible;
        juce::Rectangle<int> bounds;
    };
    struct Form
    {
        bool signUp;
        const char* submitText;
        const char* switchText;
        std::vector<Expected> children;
    };

    // Fields are 36 high and 46 apart. Signing in has no confirmation field or opt-in, so its
    // submit button moves up from 516 to 432, over the place of the hidden field. Below it two
    // buttons share the width, 154 + 12 + 154 = 320, while on the sign-up form the switch button
    // has all 320 to itself.
    const Form forms[] = {
        { false, "Se connecter",     "Créer un compte",     { { &driver.emailEditor(), true, { 340, 334, 320, 36 } }, { &driver.passwordEditor(), true, { 340, 380, 320, 36 } }, { &driver.confirmEditor(), false, { 340, 426, 320, 36 } }, { &driver.newsletterToggle(), false, { 340, 472, 320, 32 } }, { &driver.submitButton(), true, { 340, 432, 320, 34 } }, { &driver.switchModeButton(), true, { 340, 476, 154, 30 } }, { &driver.forgotButton(), true, { 506, 476, 154, 30 } } } },
        { true,  "Créer mon compte", "J'ai déjà un compte", { { &driver.emailEditor(), true, { 340, 334, 320, 36 } }, { &driver.passwordEditor(), true, { 340, 380, 320, 36 } }, { &driver.confirmEditor(), true, { 340, 426, 320, 36 } }, { &driver.newsletterToggle(), true, { 340, 472, 320, 32 } }, { &driver.submitButton(), true, { 340, 516, 320, 34 } }, { &driver.switchModeButton(), true, { 340, 560, 320, 30 } }, { &driver.forgotButton(), false, { 506, 476, 154, 30 } } }  },
    };

    // Twice round, so that coming back to a form restores it exactly.
    for (int round = 0; round < 2; ++round)
        for (const auto& form : forms)
        {
            SCOPED_TRACE (juce::String (form.signUp ? "sign-up" : "sign-in") + " form, round " + juce::String (round));
            driver.setSignUpMode (form.signUp);

            EXPECT_EQ (driver.signUpMode(), form.signUp);
            EXPECT_EQ (driver.submitButton().getButtonText(), utf8 (form.submitText));
            EXPECT_EQ (driver.switchModeButton().getButtonText(), utf8 (form.switchText));

            for (const auto& child : form.children)
            {
                SCOPED_TRACE (child.component->getName() + " expected at " + child.bounds.toString());
                EXPECT_EQ (child.component->isVisible(), child.visible);
                EXPECT_EQ (child.component->getBounds(), child.bounds);
            }
        }
}

TEST_F (SignedOutScreenTest, FixedTextsKeepTheirAccents)
{
    EXPECT_EQ (driver.forgotButton().getButtonText(), utf8 ("Mot de passe oublié"));
    EXPECT_EQ (driver.newsletterToggle().getButtonText(),
               utf8 ("Recevoir les nouveautés et les offres de Quorvane (facultatif)"));
    EXPECT_EQ (driver.switchModeButton().getButtonText(), utf8 ("Créer un compte"));
    EXPECT_EQ (driver.emailEditor().getTextToShowWhenEmpty(), "E-mail");
    EXPECT_EQ (driver.passwordEditor().getTextToShowWhenEmpty(), "Mot de passe");
    EXPECT_EQ (driver.confirmEditor().getTextToShowWhenEmpty(), "Confirmer le mot de passe");
}

TEST_F (SignedOutScreenTest, OnlySubmitIsPrimary)
{
    // A button without the property counts as secondary, because the default given here is false.
    EXPECT_TRUE ((bool) driver.submitButton().getProperties().getWithDefault ("primary", false));
    EXPECT_FALSE ((bool) driver.switchModeButton().getProperties().getWithDefault ("primary", false));
    EXPECT_FALSE ((bool) driver.forgotButton().getProperties().getWithDefault ("primary", false));

    // Painted light with dark text: the middle row of the button is mostly the light fill.
    const auto image = paintToImage (mc);
    // The point is 5 pixels inside the button's left edge, clear of its text, and halfway down:
    // 432 + 17 = 449. The one below does the same for the switch button, 476 + 15 = 491.
    EXPECT_EQ (image.getPixelAt (345, 449), Palette::text);
    EXPECT_EQ (image.getPixelAt (345, 491), Palette::field) << "the switch button is a secondary one";
}

TEST_F (SignedOutScreenTest, EditorsHideThePasswordsAndAlignTextWithThePlaceholder)
{
    // A password character of 0 means that the text is shown as typed.
    struct Case
    {
        const char* name;
        juce::TextEditor* editor;
        juce::juce_wchar passwordCharacter;
    };
    const Case cases[] = {
        { "e-mail",       &driver.emailEditor(),    0      },
        { "password",     &driver.passwordEditor(), 0x2022 },
        { "confirmation", &driver.confirmEditor(),  0x2022 },
    };

    // The confirmation field is only shown on the sign-up form, and all three editors are painted
    // below.
    driver.setSignUpMode (true);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto& editor = *c.editor;
        EXPECT_EQ (editor.getPasswordCharacter(), c.passwordCharacter);
        EXPECT_FALSE (editor.isMultiLine());
        EXPECT_NEAR (editor.getFont().getHeight(), 13.2f, 0.01f);

        // The placeholder in the muted colour, 12 pixels in, vertically centred.
        auto empty = paintToImage (editor);
        // The threshold is lower than for typed text because the placeholder's colour is darker.
        const auto placeholder = inkedColumns (empty, { 0, 0, 320, 36 }, 0.2f);
        EXPECT_NEAR (placeholder.getStart(), 12, 2);
        EXPECT_NEAR (brightestIn (empty, { 0, 0, 320, 36 }), Palette::textMuted.getBrightness(), 0.03f);

        // In the password fields this is painted as two bullets, which have to meet the same
        // start, colour and centring as letters.
        editor.setText ("Wq");
        auto typed = paintToImage (editor);
        const auto text = inkedColumns (typed, { 0, 0, 320, 36 }, 0.3f);
        EXPECT_NEAR (text.getStart(), placeholder.getStart(), 2) << "typed text starts where the placeholder does";
        EXPECT_NEAR (brightestIn (typed, { 0, 0, 320, 36 }), Palette::text.getBrightness(), 0.03f);

        // Finds the first and last lit rows of the 36. They add up to about 36 when the text is
        // centred, and a tolerance of 8 on the sum allows its middle to be 4 pixels off.
        int top = -1, bottom = -1;
        for (int y = 0; y < 36; ++y)
            if (brightestIn (typed, { 0, y, 320, 1 }) > 0.3f)
            {
                if (top < 0)
                    top = y;

                bottom = y;
            }

        EXPECT_NEAR (top + bottom, 36, 8) << "vertically centred";
        editor.clear();
    }
}

TEST_F (SignedOutScreenTest, SwitchingClearsTheStatusLineAndKeepsEverythingElse)
{
    driver.emailEditor().setText ("ada@example.org");
    driver.passwordEditor().setText ("first secret");

    // Each direction is taken twice, so a state left over from the first round would show in the
    // second.
    for (bool toSignUp : { true, false, true, false })
    {
        SCOPED_TRACE (toSignUp ? "to sign-up" : "to sign-in");
        controller.setStatusMessage ("E-mail ou mot de passe incorrect.");
        // The opt-in gets a different value on each pass, so the check below fails if switching
        // sets it to any fixed state.
        driver.newsletterToggle().setToggleState (toSignUp, juce::dontSendNotification);

        // The click is delivered as a message, so nothing has happened yet when this call returns.
        // The wait ends as soon as the form has changed, and if it never does the checks below
        // report it.
        driver.switchModeButton().triggerClick();
        runMessageLoopUntil ([&] { return driver.signUpMode() == toSignUp; }, 1000);

        EXPECT_EQ (driver.signUpMode(), toSignUp);
        EXPECT_EQ (controller.getStatusMessage(), "");
        EXPECT_EQ (driver.emailEditor().getText(), "ada@example.org");
        EXPECT_EQ (driver.passwordEditor().getText(), "first secret");
        EXPECT_EQ (driver.newsletterToggle().getToggleState(), toSignUp) << "the opt-in keeps its state";
    }
}

TEST_F (SignedOutScreenTest, DifferentPasswordsOnSignUpSendNothing)
{
    struct Case
    {
        const char* name;
        const char* password;
        const char* confirmation;
    };
    // The two passwords must be equal character by character: case counts, spaces at the end are
    // not trimmed, and an empty field is a mismatch like any other.
    const Case cases[] = {
        { "letter case",     "Secret-Phrase-1", "secret-phrase-1"  },
        { "trailing space",  "Secret-Phrase-1", "Secret-Phrase-1 " },
        { "one field empty", "",                "Secret-Phrase-1"  },
    };

    driver.setSignUpMode (true);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        driver.emailEditor().setText ("ada@example.org");
        driver.passwordEditor().setText (c.password);
        driver.confirmEditor().setText (c.confirmation);
        // Without this the text left by the previous case would end the wait below before the
        // click had been handled.
        controller.setStatusMessage ({});

        driver.submitButton().triggerClick();
        runMessageLoopUntil ([&] { return controller.getStatusMessage().isNotEmpty(); }, 1000);

        EXPECT_EQ (controller.getStatusMessage(), mismatchText);
        // The comparison comes before anything is sent, so the controller must not have become
        // busy.
        EXPECT_EQ (controller.getBusyCount(), 0) << "no request queued";
        EXPECT_EQ (driver.passwordEditor().getText(), c.password) << "fields untouched";
        EXPECT_EQ (driver.confirmEditor().getText(), c.confirmation);
        EXPECT_TRUE (driver.signUpMode());
    }
}

TEST_F (SignedOutScreenTest, ReturnSubmitsFromThePasswordFieldsOnly)
{
    // This Controller's transport never connects: a sign-in ends with the no-connection text;
    // on the sign-up form two different passwords show the mismatch text.
    const auto noConnection = utf8 ("Pas de connexion au serveur. Réessaie dans un instant.");

    struct Case
    {
        const char* name;
        bool signUp;
        juce::TextEditor* editor;
        // An empty status means that Return must do nothing in that field.
        juce::String status;
    };
    const Case cases[] = {
        { "sign-in, e-mail",       false, &driver.emailEditor(),    {}           },
        { "sign-in, password",     false, &driver.passwordEditor(), noConnection },
        { "sign-up, e-mail",       true,  &driver.emailEditor(),    {}           },
        { "sign-up, password",     true,  &driver.passwordEditor(), mismatchText },
        { "sign-up, confirmation", true,  &driver.confirmEditor(),  mismatchText },
    };

    driver.emailEditor().setText ("ada@example.org");
    driver.passwordEditor().setText ("one");
    driver.confirmEditor().setText ("two");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The status is not reset by hand between cases. The third expects none although the
        // second ends with the no-connection text, so it relies on that text going away with the
        // change of form.
        driver.setSignUpMode (c.signUp);
        pressReturn (*c.editor);

        if (c.status.isNotEmpty())
        {
            // The failed sign-in's text comes before its task has ended.
            EXPECT_TRUE (runMessageLoopUntil ([&] { return controller.getStatusMessage().isNotEmpty() && controller.getBusyCount() == 0; }, 5000));
        }
        else
        {
            // When nothing should happen there is no event to wait for, so the loop runs for a
            // fixed time in which a wrongly started request could show itself.
            runMessageLoopFor (200);
        }

        EXPECT_EQ (controller.getStatusMessage(), c.status);
        EXPECT_EQ (controller.getBusyCount(), 0);
        // The key must be used up by the editor's handler and not typed into the field as a line
        // break.
        EXPECT_FALSE (c.editor->getText().containsChar ('\n'));
        EXPECT_EQ (driver.signUpMode(), c.signUp);
    }
}

TEST_F (SignedOutScreenTest, AccountCreatedReturnsToSignInWithTheAddressAndTheConfirmation)
{
    const auto confirmation = utf8 ("Compte créé. Confirme ton e-mail (lien reçu), puis connecte-toi.");

    driver.setSignUpMode (true);
    driver.emailEditor().setText ("ada@example.org");
    driver.passwordEditor().setText ("long enough secret");
    driver.confirmEditor().setText ("long enough secret");
    driver.newsletterToggle().setToggleState (true, juce::dontSendNotification);
    // Set before the form changes, because switching forms by the button clears the status line.
    // On this path the message has to survive the return to the sign-in form.
    controller.setStatusMessage (confirmation);

    driver.accountCreated();

    EXPECT_FALSE (driver.signUpMode());
    EXPECT_EQ (driver.emailEditor().getText(), "ada@example.org");
    // Both passwords go while the address stays, so the new account's owner only has to type the
    // password again.
    EXPECT_EQ (driver.passwordEditor().getText(), "");
    EXPECT_EQ (driver.confirmEditor().getText(), "");
    EXPECT_EQ (controller.getStatusMessage(), confirmation);
    EXPECT_EQ (driver.submitButton().getButtonText(), "Se connecter");
    EXPECT_EQ (driver.switchModeButton().getButtonText(), utf8 ("Créer un compte"));
    EXPECT_TRUE (driver.forgotButton().isVisible());
    EXPECT_FALSE (driver.confirmEditor().isVisible());
    // The submit button is back at its sign-in height; on the sign-up form it is at 516.
    EXPECT_EQ (driver.submitButton().getY(), 432);
    EXPECT_TRUE (driver.newsletterToggle().getToggleState());

    // The confirmation is on the status line of the sign-in form.
    EXPECT_GT (brightestIn (paintToImage (mc), { 340, 564, 320, 40 }), 0.9f);
}

TEST_F (SignedOutScreenTest, StatusLineShowsTheMessageOrConnexionWhileBusy)
{
    struct Case
    {
        const char* name;
        bool signUp, busy;
        const char* message;
        float brightness; // of the brightest pixel on the status line, 0 = nothing drawn
    };
    // The busy text is drawn in the dim colour and a message in the full one, so brightness alone
    // tells which of them is on the line. The third case has both at once and expects the message
    // to win.
    const Case cases[] = {
        { "sign-in, idle",              false, false, "",                   0.0f                             },
        { "sign-in, busy",              false, true,  "",                   Palette::textDim.getBrightness() },
        { "sign-in, busy with message", false, true,  "Erreur inattendue.", Palette::text.getBrightness()    },
        { "sign-in, message",           false, false, "Erreur inattendue.", Palette::text.getBrightness()    },
        { "sign-up, idle",              true,  false, "",                   0.0f                             },
        { "sign-up, busy",              true,  true,  "",                   Palette::textDim.getBrightness() },
        { "sign-up, message",           true,  false, "Erreur inattendue.", Palette::text.getBrightness()    },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        driver.setSignUpMode (c.signUp);
        controller.setStatusMessage (c.message);
        // Declared outside the condition so that the task is still held while the window is
        // painted and measured.
        std::unique_ptr<HeldTask> task;

        if (c.busy)
            task = std::make_unique<HeldTask> (controller);

        driver.notify();

        // The sign-up form moves the line below its switch button.
        const int top = c.signUp ? 600 : 564;
        const auto image = paintToImage (mc);
        const auto line = juce::Rectangle<int> (0, top, 1000, 40);

        if (c.brightness == 0.0f)
        {
            // The limit is above zero because the background itself need not be pure black.
            EXPECT_LT (brightestIn (image, line), 0.1f);
        }
        else
        {
            EXPECT_NEAR (brightestIn (image, line), c.brightness, 0.03f);
        }

        if (c.brightness > 0.0f)
        {
            int firstRow = -1;
            // The scan begins 10 rows above the line, so text drawn too high is found and fails
            // the check instead of being missed. It stops at the first lit row.
            for (int y = top - 10; y < top + 40 && firstRow < 0; ++y)
                if (brightestIn (image, { 0, y, 1000, 1 }) > 0.3f)
                    firstRow = y;

            EXPECT_GE (firstRow, top) << "the text starts on the line";
            EXPECT_LE (firstRow, top + 7);

            const auto columns = inkedColumns (image, line, 0.3f);
            // The ends of a centred text add up to twice the middle, 2 * 500 = 1000. The tolerance
            // of 6 allows 3 pixels to either side.
            EXPECT_NEAR (columns.getStart() + columns.getEnd(), 1000, 6) << "centred";
            // The rest of the window below the line: 76 rows on the sign-in form and 40 on the
            // sign-up form.
            EXPECT_LT (brightestIn (image, { 0, top + 40, 1000, 680 - top - 40 }), 0.1f) << "nothing below the line";
        }

        if (! c.signUp)
        {
            // The sign-in line covers rows 564 to 603, so this area also includes its last four
            // rows, which the text must not reach.
            EXPECT_LT (brightestIn (image, { 0, 600, 1000, 80 }), 0.1f) << "the sign-in form keeps the line at 564";
        }

        // Releases the held task, if there is one; the wait after it keeps the controller's busy
        // state from reaching the next case.
        task.reset();
        ASSERT_TRUE (runMessageLoopUntil ([&] { return controller.getBusyCount() == 0; }, 5000));
    }
}

TEST_F (SignedOutScreenTest, HiddenWhileSignedInAndBackAsLeftAfterSigningOut)
{
    SignedInHub hub (sandbox.root(), productsAnswer ({}));
    auto& p = *hub.driver;
    // The form is filled in before signing in, to see what is left of it later. The sign-in itself
    // goes straight to the controller and does not use these fields.
    p.setSignUpMode (true);
    p.emailEditor().setText ("ada@example.org");
    p.passwordEditor().setText ("kept secret");
    p.newsletterToggle().setToggleState (true, juce::dontSendNotification);

    ASSERT_TRUE (hub.signIn());
    ASSERT_TRUE (hub.controller().isSignedIn());

    EXPECT_FALSE (p.hasFormFields()) << "no text field, so no pointer poll, while signed in";
    // The editors are not in this list because hasFormFields has already accounted for them.
    juce::Component* form[] = { &p.newsletterToggle(), &p.submitButton(), &p.switchModeButton(), &p.forgotButton() };

    for (auto* c : form)
    {
        SCOPED_TRACE (c->getName());
        EXPECT_FALSE (c->isVisible());
    }

    p.signOutButton().triggerClick();
    // The visibility of the e-mail field is only looked at once the controller has signed out,
    // since the first half of the condition is tested first.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! hub.controller().isSignedIn() && p.emailEditor().isVisible(); }, 2000));

    EXPECT_TRUE (p.signUpMode()) << "the form last shown";
    EXPECT_TRUE (p.confirmEditor().isVisible());
    EXPECT_FALSE (p.forgotButton().isVisible());
    EXPECT_EQ (p.emailEditor().getText(), "ada@example.org");
    EXPECT_TRUE (p.passwordEditor().isEmpty()) << "the next person cannot sign back in with one click";
    EXPECT_TRUE (p.newsletterToggle().getToggleState());
}

TEST_F (SignedOutScreenTest, AMessageHidesConnexion)
{
    for (bool signUp : { false, true })
    {
        SCOPED_TRACE (signUp ? "sign-up" : "sign-in");
        driver.setSignUpMode (signUp);
        controller.setStatusMessage ("Erreur inattendue.");
        // Painted before the task exists, as the reference for the busy image.
        const auto idle = paintToImage (mc);

        {
            HeldTask task (controller);
            const auto busy = paintToImage (mc);

            // Starting at row 540 takes in the status line of both forms, at 564 and at 600. The
            // assertion ends the test at the first difference instead of reporting thousands of
            // pixels.
            for (int y = 540; y < 680; ++y)
                for (int x = 0; x < 1000; x += 2)
                    ASSERT_EQ (idle.getPixelAt (x, y), busy.getPixelAt (x, y)) << x << "," << y;
        }

        // The task was only signalled at the end of the block, so the controller may stay busy for
        // a moment longer.
        ASSERT_TRUE (runMessageLoopUntil ([&] { return controller.getBusyCount() == 0; }, 5000));
    }
}

TEST_F (SignedOutScreenTest, LongMessagesWrapWithinTheFormWidth)
{
    controller.setStatusMessage ("Une erreur est survenue pendant la connexion au serveur de licences, "
                                 "merci de patienter quelques instants avant de recommencer.");
    driver.notify();
    const auto image = paintToImage (mc);
    // The area spans the whole window, not just the form, so that text running out on either side
    // is seen.
    const auto columns = inkedColumns (image, { 0, 564, 1000, 40 }, 0.3f);
    EXPECT_GE (columns.getStart(), 340);
    // The end is the last lit column, and the form covers columns 340 to 659, so it has to be
    // below 660.
    EXPECT_LT (columns.getEnd(), 660);
    // This area starts 16 rows below the top of the status line, so a message on a single line at
    // the top would not light it.
    EXPECT_GT (brightestIn (image, { 340, 580, 320, 24 }), 0.5f) << "a second line";
}

TEST_F (SignedOutScreenTest, PaintsNameLogoWordmarkAndSubtitle)
{
    const auto signIn = paintToImage (mc);

    EXPECT_NEAR (brightestIn (signIn, { 16, 0, 200, 44 }), Palette::text.getBrightness(), 0.03f) << "PELLORY";
    // The logo's area is centred in the window: 448 + 104 / 2 = 500.
    EXPECT_GT (brightestIn (signIn, { 448, 96, 104, 82 }), 0.97f) << "the white logo";
    EXPECT_LT (brightestIn (signIn, { 0, 96, 440, 82 }), 0.1f) << "nothing beside the logo";
    EXPECT_NEAR (brightestIn (signIn, { 0, 190, 1000, 30 }), Palette::text.getBrightness(), 0.03f) << "wordmark";
    EXPECT_NEAR (brightestIn (signIn, { 0, 220, 1000, 20 }), Palette::textDim.getBrightness(), 0.03f) << "subtitle";

    const auto wordmark = inkedColumns (signIn, { 0, 190, 1000, 30 }, 0.3f);
    EXPECT_NEAR (wordmark.getStart() + wordmark.getEnd(), 1000, 6) << "centred";

    // The sign-in image was taken before this change, so the two forms can be compared side by
    // side.
    driver.setSignUpMode (true);
    const auto signUp = paintToImage (mc);
    const auto a = inkedColumns (signIn, { 0, 220, 1000, 20 }, 0.3f);
    const auto b = inkedColumns (signUp, { 0, 220, 1000, 20 }, 0.3f);
    // Only the extents are compared: two different centred texts are told apart by where they
    // start and end.
    EXPECT_NE (a, b) << "each form has its own subtitle";
    EXPECT_NEAR (b.getStart() + b.getEnd(), 1000, 6);
}

} // namespace pellory
