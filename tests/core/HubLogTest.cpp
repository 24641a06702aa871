#include "support/HubSettings.h"
#include "controller/Controller.h"
#include "server/JsonBody.h"
#include "support/DevApiServer.h"
#include "support/MessageLoop.h"
#include "support/Sandbox.h"

namespace pellory
{
// The hub's log file: what failed and why, for support, and never a secret of the session.

using HubLogTest = SandboxTest;

TEST_F (HubLogTest, FailuresAreLoggedWithTheirCauseAndNoSecretOfTheSession)
{
    DevApiServer server;
    ASSERT_TRUE (server.isRunning());
    const auto disk = sandbox.root().getChildFile ("disk");
    const auto logFile = disk.getChildFile ("Hub/pellory.log");
    juce::String refreshToken;

    {
        auto settings = sandboxSettings (disk, server);
        settings.logFile = logFile;
        settings.revealFile = [] (const juce::File&) {};
        Controller hub (settings);
        const auto idle = [&hub] { return runMessageLoopUntil ([&hub] { return hub.getBusyCount() == 0; }, 20000); };

        hub.signIn (DevApiServer::demoEmail, "not the password");
        ASSERT_TRUE (idle());
        server.injectFault ("/v1/products", 1, makeJsonObject ({
                                                   { "status", 503 }
        }));
        hub.signIn (DevApiServer::demoEmail, DevApiServer::demoPassword);
        ASSERT_TRUE (idle());
        ASSERT_TRUE (hub.isSignedIn());
        refreshToken = hub.getApi().getRefreshToken();
        hub.refreshCatalogue();
        ASSERT_FALSE (hub.getProducts().isEmpty());

        server.injectFault ("/files/", 1, makeJsonObject ({
                                              { "short_body", true }
        }));
        const auto product = hub.getProducts().getFirst();
        hub.install (product);
        ASSERT_TRUE (idle());
        hub.signOut();
    }

    const auto text = logFile.loadFileAsString();
    SCOPED_TRACE (text);

    for (const auto* expected : { "request failed: POST /v1/auth/login: status 401, error bad_credentials",
                                  "request failed: GET /v1/products: status 503",
                                  "job " })
        EXPECT_TRUE (text.contains (expected)) << expected;

    ASSERT_NE (refreshToken, "");

    for (const auto& secret : { juce::String (DevApiServer::demoPassword), juce::String ("not the password"),
                                juce::String (DevApiServer::demoEmail), refreshToken, juce::String ("Bearer") })
        EXPECT_FALSE (text.containsIgnoreCase (secret)) << secret;
}

TEST_F (HubLogTest, StaysSmallAcrossAndWithinRuns)
{
    const auto file = sandbox.root().getChildFile ("pellory.log");
    const juce::String line (juce::String::repeatedString ("x", 999));

    {
        juce::String earlier;

        for (int i = 0; i < 1024; ++i)
            earlier << line << "\n";

        ASSERT_TRUE (file.replaceWithText (earlier));
    }

    HubLog log (file);
    EXPECT_LE (file.getSize(), HubLog::keptFromEarlierRuns + 1024) << "an earlier run's log is cut to its newest part";
    const auto atStart = file.getSize();

    for (int i = 0; i < 3 * 1024; ++i)
        log.logMessage (line);

    EXPECT_GT (file.getSize(), atStart + HubLog::maxBytesPerRun / 2);
    EXPECT_LE (file.getSize(), atStart + HubLog::maxBytesPerRun + 64 * 1024) << "one run writes at most its share";
}

} // namespace pellory
