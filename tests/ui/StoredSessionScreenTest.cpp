/*
 * Checks how the window opens when the credential store already holds a session. One test signs in
 * with a first controller and lets a window resume from what it stored; the other plants a token
 * the server does not know. Both build the window only once the store is ready, wait for the
 * controller to go idle, then deliver the change broadcast before looking at the screen.
 */
#include "support/HubSettings.h"
#include "ui/WindowDriver.h"
#include "ui/Palette.h"
#include "ui/UiTestSupport.h"
#include "server/SessionStore.h"
#include "support/DevApiServer.h"
#include "support/MessageLoop.h"
#include "support/Sandbox.h"
#include "support/TimeScale.h"

#if ! JUCE_WINDOWS
#include "support/PrivateKeyring.h"
#endif

namespace pellory
{
// What the window shows at start when a session is kept in the credential store (a private
// Secret Service here, the Credential Manager on Windows), against the local API server.

namespace
{
class StoredSessionScreenTest : public SandboxTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (server.isRunning());
#if ! JUCE_WINDOWS
        ASSERT_TRUE (keyring.isRunning());
#endif
    }

    // Each call builds settings on the same sandbox and server, which is how a second controller
    // finds the session the first one left.
    ControllerSettings settings() const { return sandboxSettings (sandbox.root(), server); }

    DevApiServer server;
#if ! JUCE_WINDOWS
    PrivateKeyring keyring { sandbox };
#endif
};
} // namespace

TEST_F (StoredSessionScreenTest, KeptSessionShowsConnexionThenTheCatalogue)
{
    {
        // The inner scope destroys this controller before the window is built, so the window has
        // to resume from the store.
        Controller first (settings());
        first.signIn (DevApiServer::demoEmail, DevApiServer::demoPassword);
        ASSERT_TRUE (waitUntilIdle (first));
        // Without a stored token there would be nothing to resume, and the checks below would test
        // an ordinary start.
        ASSERT_NE (loadSecret ("refresh"), "");
    }

    juce::DynamicObject::Ptr slow (new juce::DynamicObject());
    slow->setProperty ("delay_ms", stretched (1500)); // past the first paint, however slow the build
    // The fault goes in before the window is built, because resuming starts without any click from
    // the test.
    server.injectFault ("/v1/auth/refresh", 1, juce::var (slow.get()));

    MainComponent mc (settings());
    WindowDriver driver (mc);

    EXPECT_TRUE (driver.submitButton().isVisible()) << "the form, while the session is resumed";
    // The brightest pixel must lie within 0.03 of the dim text colour, so both an empty line and a
    // brighter message fail.
    EXPECT_NEAR (brightestIn (paintToImage (mc), { 0, 564, 1000, 20 }), Palette::textDim.getBrightness(), 0.03f)
        << "\"Connexion…\" on the status line";

    ASSERT_TRUE (waitUntilIdle (mc.getController()));
    driver.notify();
    EXPECT_TRUE (mc.getController().isSignedIn());
    EXPECT_FALSE (driver.submitButton().isVisible());
    EXPECT_TRUE (driver.signOutButton().isVisible());
}

TEST_F (StoredSessionScreenTest, RevokedSessionShowsTheFormWithTheAddress)
{
    // No controller signs in here; the token and address are written straight to the store, as an
    // earlier run would have left them.
    ASSERT_TRUE (saveSecret ("refresh", "a-token-the-server-no-longer-knows"));
    ASSERT_TRUE (saveSecret ("email", "ada@quorvane.test"));

    MainComponent mc (settings());
    WindowDriver driver (mc);
    ASSERT_TRUE (waitUntilIdle (mc.getController()));
    driver.notify();

    EXPECT_FALSE (mc.getController().isSignedIn());
    EXPECT_TRUE (driver.submitButton().isVisible());
    EXPECT_EQ (driver.emailEditor().getText(), "ada@quorvane.test");
    EXPECT_EQ (driver.passwordEditor().getText(), "");
    // An upper bound this time: one pixel of 0.1 or more in the strip counts as a message.
    EXPECT_LT (brightestIn (paintToImage (mc), { 0, 564, 1000, 40 }), 0.1f) << "no message";
    // The refused token and the address both leave the store, so from here the address lives only
    // in the form field.
    EXPECT_EQ (loadSecret ("refresh"), "");
    EXPECT_EQ (loadSecret ("email"), "");

    // A later notification does not type over what the user has typed since.
    driver.emailEditor().setText ("bob@quorvane.test");
    driver.notify();
    EXPECT_EQ (driver.emailEditor().getText(), "bob@quorvane.test");
}

} // namespace pellory
