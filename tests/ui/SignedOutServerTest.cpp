/*
 * Drives the sign-in and sign-up forms of a real window and checks what each answer of the server
 * leaves on screen. The fixture starts the server, builds the window on settings that point at it,
 * then wraps the window in a driver that reaches its fields and buttons. Tests fill the fields,
 * click through clickAndSettle, and compare the controller's status message, the form's mode and
 * the requests the server counted. Some tests also paint the window, because a message held by the
 * controller is not proof that it can be read.
 */
#include "support/HubSettings.h"
#include "ui/WindowDriver.h"
#include "ui/UiTestSupport.h"
#include "support/DevApiServer.h"
#include "support/MessageLoop.h"
#include "support/Sandbox.h"
#include "support/Utf8.h"

namespace pellory
{
// The sign-in and sign-up forms against the local API server, over real HTTP on 127.0.0.1.

namespace
{

const juce::String created = utf8 ("Compte créé. Confirme ton e-mail (lien reçu), puis connecte-toi.");

class SignedOutServerTest : public SandboxTest
{
protected:
    void SetUp() override
    {
        // The window's settings are built from the server, so a server that failed to start ends
        // the test here instead of showing up later as timeouts.
        ASSERT_TRUE (server.isRunning());

        mc = std::make_unique<MainComponent> (sandboxSettings (sandbox.root(), server));
        driver = std::make_unique<WindowDriver> (*mc);
    }

    void TearDown() override
    {
        // The driver works on the window it was given by reference, so it goes first. GoogleTest
        // calls TearDown even after a fatal failure in SetUp, and resetting an empty pointer does
        // nothing.
        driver.reset();
        mc.reset();
    }

    Controller& controller() { return mc->getController(); }

    // Sets all three fields each time, so nothing typed for an earlier case survives. Without a
    // confirmation argument that field is emptied, which suits the sign-in tests.
    void fill (const juce::String& email, const juce::String& password, const juce::String& confirmation = {})
    {
        driver->emailEditor().setText (email);
        driver->passwordEditor().setText (password);
        driver->confirmEditor().setText (confirmation);
    }

    /** Clicks a button, waits for the requests it started, then delivers a change broadcast. */
    bool clickAndSettle (juce::Button& button)
    {
        // Counted before the click, because triggerClick only posts the click to the message loop.
        // Right after it the controller can still be idle, so a busy count of zero alone would end
        // the wait before anything was sent.
        const int before = server.requests().size();
        button.triggerClick();

        const bool done = runMessageLoopUntil ([&] {
            return server.requests().size() > before && controller().getBusyCount() == 0;
        }, 15000);

        // Runs even after a timeout, so the form shows the controller's latest state when the
        // caller's checks run.
        driver->notify();
        return done;
    }

    // GoogleTest builds a new fixture for each test, so request counts start from nothing in each
    // one. Declared before the window, the server is also destroyed after it.
    DevApiServer server;
    std::unique_ptr<MainComponent> mc;
    std::unique_ptr<WindowDriver> driver;
};
} // namespace

TEST_F (SignedOutServerTest, RefusedSignInShowsTheServerTextAndKeepsTheForm)
{
    struct Case
    {
        const char* name;
        const char* email;
        const char* password;
        const char* text;
    };
    // An unknown address gets the same text as a wrong password, so the answer does not tell which
    // addresses have an account. The empty form is expected to reach the server too, and is
    // refused there.
    const Case cases[] = {
        { "wrong password",  DevApiServer::demoEmail, "not-the-password", "E-mail ou mot de passe incorrect." },
        { "unknown address", "nobody@quorvane.test",  "whatever-it-is",   "E-mail ou mot de passe incorrect." },
        { "empty fields",    "",                      "",                 "E-mail ou mot de passe incorrect." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        fill (c.email, c.password);
        ASSERT_TRUE (clickAndSettle (driver->submitButton()));

        EXPECT_EQ (controller().getStatusMessage(), utf8 (c.text));
        EXPECT_FALSE (controller().isSignedIn());
        EXPECT_FALSE (driver->signUpMode());
        EXPECT_TRUE (driver->submitButton().isVisible());
        EXPECT_EQ (driver->emailEditor().getText(), c.email) << "the form keeps what was typed";
        EXPECT_EQ (driver->passwordEditor().getText(), c.password);
        // The area spans x 340 to 660 and y 564 to 604. Only a pixel brighter than 0.9 passes, so
        // dim text would fail.
        EXPECT_GT (brightestIn (paintToImage (*mc), { 340, 564, 320, 40 }), 0.9f) << "on the status line";
    }

    // One login request for each of the three cases, which also shows that the empty fields were
    // not stopped in the window.
    EXPECT_EQ (server.countRequests ("POST", "/v1/auth/login"), 3);
}

TEST_F (SignedOutServerTest, SignInReplacesTheForm)
{
    // Plants an old refusal, so the empty message expected below proves that a successful sign-in
    // clears it.
    controller().setStatusMessage ("E-mail ou mot de passe incorrect.");
    fill (DevApiServer::demoEmail, DevApiServer::demoPassword);
    ASSERT_TRUE (clickAndSettle (driver->submitButton()));

    EXPECT_TRUE (controller().isSignedIn());
    EXPECT_EQ (controller().getStatusMessage(), "");
    EXPECT_FALSE (driver->hasFormFields());
    EXPECT_FALSE (driver->submitButton().isVisible());
}

TEST_F (SignedOutServerTest, CreatedAccountSwitchesToSignInWithTheAddressKept)
{
    driver->setSignUpMode (true);
    driver->newsletterToggle().setToggleState (true, juce::dontSendNotification);
    // The spaces and capitals are deliberate: the account must be created from this address, while
    // the field still shows it exactly as typed.
    fill (" New.Member@Quorvane.test ", "a long enough secret", "a long enough secret");

    ASSERT_TRUE (clickAndSettle (driver->submitButton()));

    EXPECT_EQ (server.countRequests ("POST", "/v1/auth/register"), 1);
    EXPECT_FALSE (driver->signUpMode());
    EXPECT_EQ (driver->submitButton().getButtonText(), "Se connecter");
    EXPECT_TRUE (driver->forgotButton().isVisible());
    EXPECT_FALSE (driver->confirmEditor().isVisible());
    EXPECT_EQ (driver->emailEditor().getText(), " New.Member@Quorvane.test ") << "kept as typed";
    // Both passwords are emptied while the address stays, so the user has to type the new password
    // to sign in.
    EXPECT_EQ (driver->passwordEditor().getText(), "");
    EXPECT_EQ (driver->confirmEditor().getText(), "");
    EXPECT_EQ (controller().getStatusMessage(), created);
    EXPECT_GT (brightestIn (paintToImage (*mc), { 340, 564, 320, 40 }), 0.9f) << "confirmation on the sign-in form's line";

    // One created account switches the form once: the next broadcast changes nothing.
    driver->setSignUpMode (true);
    driver->notify();
    EXPECT_TRUE (driver->signUpMode());
}

TEST_F (SignedOutServerTest, RefusedSignUpKeepsTheSignUpForm)
{
    struct Case
    {
        const char* name;
        const char* email;
        const char* password;
        const char* text;
    };
    // "short" has 5 characters, under the 10 the message asks for. The taken address shows the
    // other path, where the server's code, email_taken, appears inside a general error text.
    const Case cases[] = {
        { "password too short", "short@quorvane.test",   "short",
         "Données invalides. Vérifie l'e-mail (et 10 caractères minimum pour le mot de passe)."                           },
        { "address taken",      DevApiServer::demoEmail, "a long enough secret", "Une erreur est survenue (email_taken)." },
    };

    // Set once, outside the loop, so the second case also depends on the first refusal having left
    // the form in sign-up mode.
    driver->setSignUpMode (true);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        fill (c.email, c.password, c.password);
        ASSERT_TRUE (clickAndSettle (driver->submitButton()));

        EXPECT_EQ (controller().getStatusMessage(), utf8 (c.text));
        EXPECT_TRUE (driver->signUpMode());
        EXPECT_EQ (driver->passwordEditor().getText(), c.password);
        EXPECT_EQ (driver->confirmEditor().getText(), c.password);
        // The area starts at y 600, 36 pixels lower than the one checked on the sign-in form.
        EXPECT_GT (brightestIn (paintToImage (*mc), { 340, 600, 320, 40 }), 0.9f) << "readable below the switch button";
    }
}

TEST_F (SignedOutServerTest, DifferentPasswordsReachNoServer)
{
    driver->setSignUpMode (true);
    // The two passwords differ only in the capital S, so a comparison that ignored case would let
    // them through.
    fill ("ada@quorvane.test", "a long enough secret", "a long enough Secret");
    driver->submitButton().triggerClick();
    // clickAndSettle does not fit here: it waits for a request, and none may be sent. The test
    // waits for the message instead, then runs the loop 200 ms more so that a late request would
    // still be counted.
    runMessageLoopUntil ([&] { return controller().getStatusMessage().isNotEmpty(); }, 2000);
    runMessageLoopFor (200);

    EXPECT_EQ (controller().getStatusMessage(), utf8 ("Les deux mots de passe ne sont pas identiques."));
    EXPECT_EQ (server.countRequests ("POST", "/v1/auth/"), 0);
}

TEST_F (SignedOutServerTest, ForgottenPasswordSendsTheTypedAddress)
{
    controller().setStatusMessage ("E-mail ou mot de passe incorrect.");
    fill ("someone@quorvane.test", "");
    // The password is left empty, so this request must depend on the address alone.
    ASSERT_TRUE (clickAndSettle (driver->forgotButton()));

    EXPECT_EQ (server.countRequests ("POST", "/v1/auth/forgot-password"), 1);
    EXPECT_EQ (controller().getStatusMessage(),
               utf8 ("Si cette adresse existe, un lien de réinitialisation vient d'être envoyé."));
    EXPECT_FALSE (driver->signUpMode());
}

} // namespace pellory
