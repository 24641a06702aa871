/*
 * Runs ApiClient and the Controller against a local API server and compares two views of each
 * exchange: what the client reports and what the server logged. ApiClient calls block, so their
 * results can be read at once; Controller calls only queue work, and waitUntilIdle() has to come
 * before any look at its state. Each test starts its own server, and the log is emptied where
 * earlier requests would blur the count.
 */
#include "support/HubSettings.h"
#include "controller/Controller.h"
#include "server/JsonBody.h"
#include "support/DevApiServer.h"
#include "support/MessageLoop.h"
#include "support/Sandbox.h"
#include <thread>

namespace pellory
{
// The hub's requests against the local API server, over real HTTP on 127.0.0.1.

namespace
{

/** The request log as "METHOD path?query status" lines. */
juce::StringArray logLines (DevApiServer& server)
{
    juce::StringArray lines;

    for (const auto& r : server.requests())
    {
        auto line = r["method"].toString() + " " + r["path"].toString();

        // The question mark is added only when there is a query, giving "GET /v1/products?lang=en
        // 200" but "GET /v1/news 200".
        if (r["query"].toString().isNotEmpty())
            line << "?" << r["query"].toString();

        lines.add (line + " " + r["status"].toString());
    }

    return lines;
}

void clearLog (DevApiServer& server)
{
    server.control ("DELETE", "/dev/requests");
}
} // namespace

using ServerIntegrationTest = SandboxTest;

TEST_F (ServerIntegrationTest, ExpiredAccessTokenIsRenewedOnceAndTheRequestRepeated)
{
    DevApiServer server;
    ASSERT_TRUE (server.isRunning());
    ApiClient client (server.baseUrl());

    ASSERT_EQ (client.login (DevApiServer::demoEmail, DevApiServer::demoPassword).status, 200);
    const auto firstRefreshToken = client.getRefreshToken();
    ASSERT_EQ (client.getJson ("/v1/news").status, 200);

    // The tokens expire on the server alone. The client still holds its own and learns of it from
    // the 401, which is why the refused request is the first line in the log.
    server.control ("POST", "/dev/expire-tokens");
    clearLog (server);

    const auto r = client.getJson ("/v1/news");

    EXPECT_EQ (r.status, 200);
    EXPECT_TRUE (r.json["news"].isArray());
    EXPECT_EQ (logLines (server), juce::StringArray ({ "GET /v1/news 401", "POST /v1/auth/refresh 200", "GET /v1/news 200" }));
    EXPECT_NE (client.getRefreshToken(), firstRefreshToken) << "the renewal replaces the refresh token";

    // The used refresh token is dead: restoring with it is refused and ends the session.
    EXPECT_FALSE (client.restoreWith (firstRefreshToken));
    EXPECT_FALSE (client.hasAccessToken());
    EXPECT_EQ (client.getRefreshToken(), "");
}

TEST_F (ServerIntegrationTest, ConcurrentRequestsAfterExpiryKeepTheSession)
{
    DevApiServer server;
    ASSERT_TRUE (server.isRunning());
    ApiClient client (server.baseUrl());
    ASSERT_EQ (client.login (DevApiServer::demoEmail, DevApiServer::demoPassword).status, 200);

    server.control ("POST", "/dev/expire-tokens");
    clearLog (server);

    // The vector has its full size before the threads start and is not resized, so each thread can
    // write its own element without a lock. A -1 left at the end would mean that a thread stored
    // nothing.
    std::vector<int> statuses (4, -1);
    std::vector<std::thread> threads;

    // i is captured by value because the loop changes it while the threads run; a reference would
    // send them to the wrong element.
    for (size_t i = 0; i < statuses.size(); ++i)
        threads.emplace_back ([&, i] { statuses[i] = client.getJson (i % 2 == 0 ? "/v1/news" : "/v1/products?lang=fr").status; });

    for (auto& t : threads)
        t.join();

    EXPECT_EQ (statuses, std::vector<int> (4, 200));
    // One renewal must serve all four requests. A renewal uses up the refresh token, so a second
    // one sent with the same token would be refused and would end the session.
    EXPECT_EQ (server.countRequests ("POST", "/v1/auth/refresh"), 1) << logLines (server).joinIntoString (", ");
    EXPECT_TRUE (client.hasAccessToken());
}

TEST_F (ServerIntegrationTest, FailuresAsTheClientSeesThem)
{
    DevApiServer server;
    ASSERT_TRUE (server.isRunning());
    ApiClient client (server.baseUrl());
    ASSERT_EQ (client.login (DevApiServer::demoEmail, DevApiServer::demoPassword).status, 200);

    struct Case
    {
        const char* name;
        juce::var fault;
        int status;
        const char* error;
    };

    // An answer that arrives keeps its HTTP status, and the error is the code in its body or empty
    // if there is none. A connection that drops has no status to report, hence 0 and "network".
    const Case cases[] = {
        { "server error without code", makeJsonObject ({ { "status", 500 } }),                             500, ""             },
        { "refusal with a code",       makeJsonObject ({ { "status", 429 }, { "code", "rate_limited" } }), 429, "rate_limited" },
        { "dropped connection",        makeJsonObject ({ { "drop", true } }),                              0,   "network"      },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        server.injectFault ("/v1/news", 1, c.fault);

        const auto r = client.getJson ("/v1/news");

        EXPECT_EQ (r.status, c.status);
        EXPECT_EQ (r.error, c.error);
        EXPECT_TRUE (client.hasAccessToken()) << "only a refused renewal ends the session";
    }

    // A new client has no session to renew, so the refusal reaches the caller as it is.
    const auto unauthenticated = ApiClient (server.baseUrl()).getJson ("/v1/products?lang=fr");
    EXPECT_EQ (unauthenticated.status, 401);
    EXPECT_EQ (unauthenticated.error, "unauthorized");
}

TEST_F (ServerIntegrationTest, SignInEndsWithCatalogueAndNews)
{
    // Set before the Controller is built. "EN-gb" must reach the server as "lang=en": lower case
    // and without the region.
    sandbox.setEnv ("QVZ_LANG", juce::String ("EN-gb"));
    DevApiServer server;
    ASSERT_TRUE (server.isRunning());
    Controller controller (sandboxSettings (sandbox.root(), server));

    // Spaces and capitals in the address must not matter; the account's e-mail comes out as
    // demoEmail.
    controller.signIn ("  DEMO@Quorvane.Test ", DevApiServer::demoPassword);
    ASSERT_TRUE (waitUntilIdle (controller));

    EXPECT_TRUE (controller.isSignedIn());
    EXPECT_FALSE (controller.isOffline());
    EXPECT_EQ (controller.getAccountEmail(), DevApiServer::demoEmail);
    EXPECT_EQ (controller.getStatusMessage(), "");
    EXPECT_GE (controller.getProducts().size(), 6);
    EXPECT_FALSE (controller.getNews().isEmpty());
    EXPECT_TRUE (controller.hasUnseenNews());
    // Nothing has cleared the log, so this is all the traffic since the server started: one
    // request of each kind, in this order.
    EXPECT_EQ (logLines (server), juce::StringArray ({ "POST /v1/auth/login 200",
                                                       "GET /v1/products?lang=en 200",
                                                       "GET /v1/news 200" }));

    // The cache now holds the server's catalogue for the next start.
    Controller next (sandboxSettings (sandbox.root(), server));
    // There is no wait before this line, so the list has to be in place as soon as the Controller
    // is built.
    EXPECT_EQ (next.getProducts().size(), controller.getProducts().size());
}

TEST_F (ServerIntegrationTest, FailedSignInTexts)
{
    DevApiServer server;
    ASSERT_TRUE (server.isRunning());

    struct Case
    {
        const char* name;
        const char* email;
        const char* password;
        const char* message;
    };

    // An unknown account gets the same text as a wrong password, so the message does not give away
    // which addresses are registered. The password with spaces around it must fail, where a hub
    // that trimmed it would sign in.
    const Case cases[] = {
        { "wrong password",             DevApiServer::demoEmail, "not-the-password",    "E-mail ou mot de passe incorrect." },
        { "password is sent untrimmed", DevApiServer::demoEmail, " pellory-demo-2026 ", "E-mail ou mot de passe incorrect." },
        { "unknown account",            "nobody@quorvane.test",  "whatever-long",       "E-mail ou mot de passe incorrect." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new Controller for each case, so the message checked below cannot be left over from
        // the one before.
        Controller controller (sandboxSettings (sandbox.root(), server));

        controller.signIn (c.email, c.password);
        ASSERT_TRUE (waitUntilIdle (controller));

        EXPECT_FALSE (controller.isSignedIn());
        EXPECT_EQ (controller.getStatusMessage(), juce::String::fromUTF8 (c.message));
    }

    // No server at all.
    ControllerSettings closed = sandboxSettings (sandbox.root(), server);
    // Nothing is expected to listen on port 1 of this machine, so the connection fails at once and
    // needs no outside network.
    closed.baseUrl = "http://127.0.0.1:1";
    Controller offline (closed);
    offline.signIn (DevApiServer::demoEmail, DevApiServer::demoPassword);
    ASSERT_TRUE (waitUntilIdle (offline));
    EXPECT_EQ (offline.getStatusMessage(), juce::String::fromUTF8 ("Pas de connexion au serveur. Réessaie dans un instant."));
}

TEST_F (ServerIntegrationTest, SignUpConfirmAndSignIn)
{
    // "DE-at" is stored with the account as "de", so the language goes out with the sign-up and
    // again without its region.
    sandbox.setEnv ("QVZ_LANG", juce::String ("DE-at"));
    DevApiServer server;
    ASSERT_TRUE (server.isRunning());
    Controller controller (sandboxSettings (sandbox.root(), server));
    const juce::String email ("new.user@quorvane.test");

    // The address is trimmed and lowered, but the password keeps its outer spaces: the sign-ins
    // below must repeat them exactly.
    controller.signUp ("  New.User@Quorvane.TEST ", "  a long pass  ", true);
    ASSERT_TRUE (waitUntilIdle (controller));

    EXPECT_EQ (controller.getStatusMessage(),
               juce::String::fromUTF8 ("Compte créé. Confirme ton e-mail (lien reçu), puis connecte-toi."));
    EXPECT_TRUE (controller.takeAccountCreated());
    // Reading the flag also clears it, so a second call returns false until another account is
    // created.
    EXPECT_FALSE (controller.takeAccountCreated());
    EXPECT_FALSE (controller.isSignedIn());

    const auto account = server.control ("GET", "/dev/accounts/" + email);
    EXPECT_EQ (account["lang"].toString(), "de");
    EXPECT_TRUE ((bool) account["newsletter"]);
    EXPECT_FALSE ((bool) account["confirmed"]);

    // Not confirmed yet.
    controller.signIn (email, "  a long pass  ");
    ASSERT_TRUE (waitUntilIdle (controller));
    EXPECT_EQ (controller.getStatusMessage(),
               juce::String::fromUTF8 ("Confirme d'abord ton e-mail (lien reçu à l'inscription)."));

    // The same address again, then refused data.
    controller.signUp (email, "another long pass", false);
    ASSERT_TRUE (waitUntilIdle (controller));
    // This code has no sentence of its own, so it is shown in brackets inside the general text.
    EXPECT_EQ (controller.getStatusMessage(), "Une erreur est survenue (email_taken).");
    EXPECT_FALSE (controller.takeAccountCreated());

    // "short" has 5 characters, below the minimum of 10 that the message names.
    controller.signUp ("second@quorvane.test", "short", false);
    ASSERT_TRUE (waitUntilIdle (controller));
    EXPECT_EQ (controller.getStatusMessage(),
               juce::String::fromUTF8 ("Données invalides. Vérifie l'e-mail (et 10 caractères minimum pour le mot de passe)."));

    server.control ("POST", "/dev/confirm", makeJsonObject ({
                                                { "email", email }
    }));
    controller.signIn (" " + email.toUpperCase(), "  a long pass  ");
    ASSERT_TRUE (waitUntilIdle (controller));
    EXPECT_TRUE (controller.isSignedIn());
    EXPECT_EQ (controller.getAccountEmail(), email);
    EXPECT_FALSE (controller.getProducts().isEmpty());
}

TEST_F (ServerIntegrationTest, ForgotPasswordAlwaysConfirms)
{
    DevApiServer server;
    ASSERT_TRUE (server.isRunning());
    Controller controller (sandboxSettings (sandbox.root(), server));

    for (auto* email : { DevApiServer::demoEmail, "unknown@quorvane.test" })
    {
        SCOPED_TRACE (email);
        // Both addresses must give the same text, so it is cleared first; otherwise the second
        // pass could succeed on what the first one left.
        controller.setStatusMessage ({});
        controller.forgotPassword (email);
        ASSERT_TRUE (waitUntilIdle (controller));
        EXPECT_EQ (controller.getStatusMessage(),
                   juce::String::fromUTF8 ("Si cette adresse existe, un lien de réinitialisation vient d'être envoyé."));
    }

    // The hub does not decide by itself that an address is unknown: both requests reach the
    // server.
    EXPECT_EQ (server.countRequests ("POST", "/v1/auth/forgot-password"), 2);
}

TEST_F (ServerIntegrationTest, CatalogueFailureKeepsTheListAndSkipsNews)
{
    DevApiServer server;
    ASSERT_TRUE (server.isRunning());
    Controller controller (sandboxSettings (sandbox.root(), server));
    controller.signIn (DevApiServer::demoEmail, DevApiServer::demoPassword);
    ASSERT_TRUE (waitUntilIdle (controller));
    const auto before = controller.getProducts();
    ASSERT_FALSE (before.isEmpty());
    const auto cache = controller.getCacheFile().loadFileAsString();

    server.injectFault ("/v1/products", 1, makeJsonObject ({
                                               { "status", 503 }
    }));
    // Sign-in has already fetched the catalogue and the news once. With those requests left in the
    // log, the counts of 1 and 0 below could not hold.
    clearLog (server);
    // The task refers to the local controller, so it has to finish before the test ends; the wait
    // on the next line sees to that.
    controller.runAsync ([&controller] { controller.refreshCatalogue(); });
    ASSERT_TRUE (waitUntilIdle (controller));

    // The server did answer, but a 503 for the catalogue counts as offline just like a lost
    // connection.
    EXPECT_TRUE (controller.isOffline());
    EXPECT_EQ (controller.getProducts().size(), before.size());
    EXPECT_EQ (controller.getCacheFile().loadFileAsString(), cache);
    // Exactly one request: the hub does not repeat a failed catalogue by itself, and it gives up
    // before asking for the news.
    EXPECT_EQ (server.countRequests ("GET", "/v1/products"), 1);
    EXPECT_EQ (server.countRequests ("GET", "/v1/news"), 0);
}

} // namespace pellory
