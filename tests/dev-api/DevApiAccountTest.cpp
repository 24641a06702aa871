/*
 * Tests the account side of the development server over real HTTP: starting up, registering,
 * signing in, blocking, refreshing and expiring tokens. Every test launches its own server, sends
 * requests and compares the status together with the error code in the JSON answer. Accounts,
 * failure counts and tokens live in the server, so the order of requests within a test matters.
 * Routes under /dev change or inspect that state, for instance to confirm an address or to reset
 * everything.
 */
#include "server/JsonBody.h"
#include "support/BuildPaths.h"
#include "support/DevApiServer.h"
#include "support/Sandbox.h"
#include "support/TimeScale.h"
#include <httplib.h>
#include <thread>

namespace pellory
{
namespace
{
// A missing member of a juce::var reads as void, and void converts to empty text. An answer
// without an error therefore gives "", which the tests use to mean success.
juce::String errorCode (const juce::var& answer)
{
    return answer["error"]["code"].toString();
}

// Hands back the parsed answer and writes the HTTP status into the caller's variable, so one call
// serves checks on both.
juce::var login (DevApiServer& server, const juce::String& email, const juce::String& password, int& status)
{
    return server.request ("POST", "/v1/auth/login", makeJsonObject ({
                                                         { "email",    email    },
                                                         { "password", password }
    }),
                           {}, &status);
}
} // namespace

using DevApiAccountTest = SandboxTest;

TEST_F (DevApiAccountTest, ReadyLineGivesAPortOnLoopbackThatAnswers)
{
    // Both servers run at the same time, so the ports can only differ if each one picked its own.
    DevApiServer first, second;
    ASSERT_TRUE (first.isRunning());
    ASSERT_TRUE (second.isRunning());
    EXPECT_NE (first.getPort(), second.getPort()) << "--port 0 picks a free port each time";
    EXPECT_EQ (first.baseUrl(), "http://127.0.0.1:" + juce::String (first.getPort()));

    int status = 0;
    // Sent without a token: a 401 shows that the server itself answered, whereas the starting
    // value 0 would remain without an answer.
    first.request ("GET", "/v1/news", {}, {}, &status);
    EXPECT_EQ (status, 401);
}

TEST_F (DevApiAccountTest, ServerThatCannotStartIsReportedQuickly)
{
    // Taken before the constructor, because that is where the start and any waiting for it take
    // place.
    const auto started = juce::Time::getMillisecondCounter();
    DevApiServer broken ({ "--data", sandbox.root().getChildFile ("no-such-folder").getFullPathName() });

    EXPECT_FALSE (broken.isRunning());
    // The unsigned difference stays right even if the millisecond counter wraps; stretched adapts
    // the limit to slower builds.
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, static_cast<juce::uint32> (stretched (5000))) << "a process that exits is not waited for";
}

TEST_F (DevApiAccountTest, LogsMethodPathAndStatusButNoSecrets)
{
#if JUCE_WINDOWS
    GTEST_SKIP() << "reads the server's log through a pipe, which a Windows test under Wine cannot open to a host program";
#endif

    const auto work = sandbox.root().getChildFile ("work");
    juce::ChildProcess child;
    // Started by hand rather than through DevApiServer, since the test needs the process's own
    // output on a pipe.
    ASSERT_TRUE (child.start (juce::StringArray { PELLORY_DEV_API_PATH, "--work", work.getFullPathName(), "--parent-watch" },
                              juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));

    // Ends the server on every way out, including the early return of a failed ASSERT. It is
    // declared after child, so it is destroyed first and its reference is still valid then.
    struct KillAtEnd
    {
        juce::ChildProcess& process;
        ~KillAtEnd()
        {
            process.kill();
            process.waitForProcessToFinish (5000);
        }
    } killAtEnd { child };

    // A Debug build of JUCE prints its version first, on the same pipe.
    juce::String firstLine;

    // Tries at most five lines, so unexpected output cannot keep the test here; firstLine ends up
    // holding the last line read.
    for (int lines = 0; lines < 5 && ! firstLine.contains ("listening on"); ++lines)
    {
        std::string line;
        char c = 0;

        // Reads one byte at a time to stop exactly at the line end and leave later output in the
        // pipe. A closed pipe returns something other than 1 and ends the loop as well.
        while (child.readProcessOutput (&c, 1) == 1 && c != '\n')
            line += c;

        firstLine = juce::String (line);
    }

    // Takes the number after the last colon: a line ending in ":8080" gives 8080, while text
    // without a number gives 0 and fails the check below.
    const auto port = firstLine.fromLastOccurrenceOf (":", false, false).getIntValue();
    ASSERT_GT (port, 0) << firstLine;

    const juce::String password ("a-secret-password-42");
    httplib::Client client ("127.0.0.1", port);
    // A failed connection gives a void value instead of a crash, and the checks on the token or
    // the log then report it.
    const auto post = [&] (const char* path, const juce::var& body) {
        const auto result = client.Post (path, juce::JSON::toString (body, true).toStdString(), "application/json");
        return result ? juce::JSON::parse (juce::String (result->body)) : juce::var();
    };

    post ("/v1/auth/register", makeJsonObject ({
                                   { "email",    "log.check@example.test" },
                                   { "password", password                 }
    }));
    const auto token = post ("/v1/auth/login", makeJsonObject ({
                                                   { "email",    DevApiServer::demoEmail    },
                                                   { "password", DevApiServer::demoPassword }
    }))
                           ["access_token"]
                               .toString();
    client.Get ("/v1/news", {
                                { "Authorization", ("Bearer " + token).toStdString() }
    });

    ASSERT_TRUE (token.isNotEmpty());
    // Reading all the output lasts until the pipe closes, so the server has to be stopped first.
    child.kill();
    const auto output = child.readAllProcessOutput();

    // These lines prove that the log was really captured; without them, the missing secrets below
    // could simply mean empty output.
    EXPECT_TRUE (output.contains ("POST /v1/auth/login 200")) << output;
    EXPECT_TRUE (output.contains ("POST /v1/auth/register 201")) << output;
    EXPECT_TRUE (output.contains ("GET /v1/news 200")) << output;

    for (const auto& secret : { password, juce::String (DevApiServer::demoPassword), token })
    {
        SCOPED_TRACE (secret);
        EXPECT_FALSE (output.contains (secret)) << output;
    }
}

// Runs one account through its whole life as a table of requests, then looks at what the server
// stored about it.
TEST_F (DevApiAccountTest, SignUpConfirmationAndSignInGiveEachErrorCode)
{
    DevApiServer server;
    ASSERT_TRUE (server.isRunning());

    const juce::String password ("correct horse battery");

    struct Step
    {
        const char* what;
        juce::String path;
        juce::var body;
        int status;
        // Empty for a step that should succeed, which matches what errorCode returns for an answer
        // without an error.
        const char* code;
    };

    const Step steps[] = {
        { "malformed e-mail",                       "/v1/auth/register",        makeJsonObject ({ { "email", "no-at-sign.test" }, { "password", password }, { "lang", "fr" }, { "newsletter", true } }),       400, "invalid_request"    },
        { "e-mail without a domain dot",            "/v1/auth/register",        makeJsonObject ({ { "email", "someone@localhost" }, { "password", password } }),                                               400, "invalid_request"    },
        { "password of nine characters",            "/v1/auth/register",        makeJsonObject ({ { "email", "new.user@example.test" }, { "password", "123456789" } }),                                        400, "invalid_request"    },
        { "body that is not an object",             "/v1/auth/register",        juce::var (juce::Array<juce::var> { 1, 2 }),                                                                                   400, "invalid_request"    },
        { "new account",                            "/v1/auth/register",        makeJsonObject ({ { "email", "New.User@Example.test" }, { "password", password }, { "lang", "fr" }, { "newsletter", true } }), 201, ""                   },
        { "same address again",                     "/v1/auth/register",        makeJsonObject ({ { "email", "new.user@example.test" }, { "password", password } }),                                           409, "email_taken"        },
        { "the demo address",                       "/v1/auth/register",        makeJsonObject ({ { "email", DevApiServer::demoEmail }, { "password", password } }),                                           409, "email_taken"        },
        { "sign-in before confirmation",            "/v1/auth/login",           makeJsonObject ({ { "email", "new.user@example.test" }, { "password", password } }),                                           403, "email_not_verified" },
        { "wrong password before confirmation",     "/v1/auth/login",           makeJsonObject ({ { "email", "new.user@example.test" }, { "password", "wrong password" } }),                                   401, "bad_credentials"    },
        { "confirmation",                           "/dev/confirm",             makeJsonObject ({ { "email", "new.user@example.test" } }),                                                                     200, ""                   },
        { "confirmation of an unknown address",     "/dev/confirm",             makeJsonObject ({ { "email", "nobody@example.test" } }),                                                                       404, "not_found"          },
        { "wrong password",                         "/v1/auth/login",           makeJsonObject ({ { "email", "new.user@example.test" }, { "password", password + "x" } }),                                     401, "bad_credentials"    },
        { "unknown address",                        "/v1/auth/login",           makeJsonObject ({ { "email", "nobody@example.test" }, { "password", password } }),                                             401, "bad_credentials"    },
        { "address in capitals (compared as sent)", "/v1/auth/login",           makeJsonObject ({ { "email", "NEW.USER@EXAMPLE.TEST" }, { "password", password } }),                                           401, "bad_credentials"    },
        { "login without password",                 "/v1/auth/login",           makeJsonObject ({ { "email", "new.user@example.test" } }),                                                                     400, "invalid_request"    },
        { "confirmed sign-in",                      "/v1/auth/login",           makeJsonObject ({ { "email", "new.user@example.test" }, { "password", password } }),                                           200, ""                   },
        { "reset for a known address",              "/v1/auth/forgot-password", makeJsonObject ({ { "email", "new.user@example.test" }, { "lang", "fr" } }),                                                   202, ""                   },
        { "reset for an unknown address",           "/v1/auth/forgot-password", makeJsonObject ({ { "email", "nobody@example.test" }, { "lang", "fr" } }),                                                     202, ""                   },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        int status = 0;
        const auto answer = server.request ("POST", step.path, step.body, {}, &status);
        EXPECT_EQ (status, step.status);
        EXPECT_EQ (errorCode (answer), juce::String (step.code));
    }

    int status = 0;
    // Reads the account back to see that the confirmation took effect and that the language and
    // newsletter choice sent at registration were kept.
    const auto details = server.control ("GET", "/dev/accounts/new.user@example.test", {}, &status);
    EXPECT_EQ (status, 200);
    EXPECT_TRUE (static_cast<bool> (details["confirmed"]));
    EXPECT_TRUE (static_cast<bool> (details["newsletter"]));
    EXPECT_EQ (details["lang"].toString(), "fr");

    const auto answer = login (server, "new.user@example.test", password, status);
    EXPECT_EQ (answer["token_type"].toString(), "bearer");
    // 900 seconds is the lifetime when no --token-lifetime is given.
    EXPECT_EQ (static_cast<int> (answer["expires_in"]), 900);
    EXPECT_EQ (answer["access_token"].toString().length(), 64);
    // The token must not carry the account's address in readable form.
    EXPECT_FALSE (answer["access_token"].toString().containsIgnoreCase ("new.user"));

    // The reset is checked from both sides: the added account is gone, and the built-in one can
    // still sign in.
    server.control ("POST", "/dev/reset", {}, &status);
    server.control ("GET", "/dev/accounts/new.user@example.test", {}, &status);
    EXPECT_EQ (status, 404) << "reset forgets new accounts";
    EXPECT_TRUE (server.signIn().isNotEmpty()) << "and keeps the demo account";
}

TEST_F (DevApiAccountTest, FiveFailuresBlockTheAddressAndASuccessClearsTheCount)
{
    DevApiServer server;
    ASSERT_TRUE (server.isRunning());
    int status = 0;

    // Each failure must still be answered with 401, so the helper also shows that the block does
    // not begin too early.
    const auto failTimes = [&] (int times) {
        for (int i = 0; i < times; ++i)
        {
            login (server, DevApiServer::demoEmail, "not the password", status);
            EXPECT_EQ (status, 401) << "failure " << i + 1;
        }
    };

    // Four failures stay below the limit, and the success must set the count back to zero. If it
    // did not, the first failure of the next run would be the fifth and the second would already
    // get 429 instead of 401.
    failTimes (4);
    EXPECT_TRUE (server.signIn().isNotEmpty());

    failTimes (5);
    // The sixth attempt uses the right password, to show that the block concerns the address and
    // not the password.
    const auto blocked = login (server, DevApiServer::demoEmail, DevApiServer::demoPassword, status);
    EXPECT_EQ (status, 429) << "even the right password waits";
    EXPECT_EQ (errorCode (blocked), "rate_limited");

    server.request ("POST", "/v1/auth/register", makeJsonObject ({
                                                     { "email",    "other@example.test" },
                                                     { "password", "another-password"   }
    }),
                    {}, &status);
    // A new account cannot sign in before it is confirmed, so without this step the check below
    // would fail for the wrong reason.
    server.control ("POST", "/dev/confirm", makeJsonObject ({
                                                { "email", "other@example.test" }
    }));
    EXPECT_TRUE (server.signIn ("other@example.test", "another-password").isNotEmpty()) << "other addresses are not blocked";

    server.control ("POST", "/dev/reset");
    EXPECT_TRUE (server.signIn().isNotEmpty()) << "reset clears the counts";
}

// A refresh token is exchanged for a new pair and is worthless afterwards, and an access token
// cannot take its place.
TEST_F (DevApiAccountTest, RefreshTokensRotateAndWorkOnlyOnce)
{
    DevApiServer server;
    ASSERT_TRUE (server.isRunning());
    int status = 0;

    const auto first = login (server, DevApiServer::demoEmail, DevApiServer::demoPassword, status);
    // The second session supplies an access token that is still valid, which is later offered
    // where a refresh token belongs.
    const auto second = login (server, DevApiServer::demoEmail, DevApiServer::demoPassword, status);
    EXPECT_NE (first["access_token"], second["access_token"]) << "tokens are random, not derived from the account";

    // Writes the outer status on each call, so the status has to be checked before the next
    // refresh.
    const auto refresh = [&] (const juce::var& token) { return server.request ("POST", "/v1/auth/refresh", makeJsonObject ({
                                                                                                               { "refresh_token", token }
 }),
                                                                               {}, &status); };

    const auto renewed = refresh (first["refresh_token"]);
    ASSERT_EQ (status, 200);
    EXPECT_NE (renewed["refresh_token"], first["refresh_token"]);
    EXPECT_NE (renewed["access_token"], first["access_token"]);

    server.request ("GET", "/v1/news", {}, renewed["access_token"].toString(), &status);
    EXPECT_EQ (status, 200) << "the new access token is accepted";

    for (const auto& [what, token] : {
             // The first entry spells out its type because the loop deduces the list's type from
             // it; the braces of the others alone would not be enough.
             std::pair<const char*, juce::var> { "used token", first["refresh_token"] },
             { "unknown token", juce::String::repeatedString ("ab", 32) },
             { "empty token", "" },
             { "access token", second["access_token"] }
    })
    {
        SCOPED_TRACE (what);
        // This line has to come before the status check, because the refresh inside it is what
        // sets the status.
        EXPECT_EQ (errorCode (refresh (token)), "invalid_token");
        EXPECT_EQ (status, 401);
    }

    // The refused attempts above, among them a reuse of the first token, must not have invalidated
    // the renewed one.
    refresh (renewed["refresh_token"]);
    EXPECT_EQ (status, 200) << "the rotated token works once";
}

TEST_F (DevApiAccountTest, AccessTokensExpireAfterTheGivenLifetime)
{
    // Long enough for the first request to come in time in a slow build.
    const auto lifetimeSeconds = juce::jmax (1, stretched (1000) / 1000);
    DevApiServer server ({ "--token-lifetime", juce::String (lifetimeSeconds) });
    ASSERT_TRUE (server.isRunning());
    int status = 0;

    const auto tokens = login (server, DevApiServer::demoEmail, DevApiServer::demoPassword, status);
    EXPECT_EQ (static_cast<int> (tokens["expires_in"]), lifetimeSeconds);

    server.request ("GET", "/v1/products?lang=en", {}, tokens["access_token"].toString(), &status);
    EXPECT_EQ (status, 200);

    // Waits 300 ms beyond the lifetime, so 1300 ms for one second, to be clearly past the expiry.
    std::this_thread::sleep_for (std::chrono::milliseconds (lifetimeSeconds * 1000 + 300));
    const auto expired = server.request ("GET", "/v1/products?lang=en", {}, tokens["access_token"].toString(), &status);
    EXPECT_EQ (status, 401);
    EXPECT_EQ (errorCode (expired), "unauthorized");

    // Sent only after the access token has expired, which is the situation a client is in when it
    // needs to refresh.
    const auto renewed = server.request ("POST", "/v1/auth/refresh", makeJsonObject ({
                                                                         { "refresh_token", tokens["refresh_token"] }
    }),
                                         {}, &status);
    EXPECT_EQ (status, 200) << "the refresh token outlives the access token";
    server.request ("GET", "/v1/products?lang=en", {}, renewed["access_token"].toString(), &status);
    EXPECT_EQ (status, 200);
}

TEST_F (DevApiAccountTest, AuthenticatedRoutesRefuseMissingAndForeignTokens)
{
    DevApiServer server;
    ASSERT_TRUE (server.isRunning());
    const auto token = server.signIn();
    ASSERT_TRUE (token.isNotEmpty());

    for (const auto* path : { "/v1/products?lang=fr", "/v1/news", "/v1/download/vardune/linux" })
    {
        // No token, an invented one, and the real one without its first character; the last shows
        // that a near match is not enough.
        for (const auto& bearer : { juce::String(), juce::String ("not-a-token"), token.substring (1) })
        {
            SCOPED_TRACE (juce::String (path) + " with \"" + bearer + "\"");
            int status = 0;
            const auto answer = server.request ("GET", path, {}, bearer, &status);
            EXPECT_EQ (status, 401);
            EXPECT_EQ (errorCode (answer), "unauthorized");
        }

        int status = 0;
        // The same path with the full token must succeed, so the refusals above were due to the
        // token and not to the route.
        server.request ("GET", path, {}, token, &status);
        EXPECT_EQ (status, 200) << path;
    }
}

} // namespace pellory
