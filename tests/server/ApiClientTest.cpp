#include "support/ScriptedTransport.h"
#include "support/TimeScale.h"
#include <gtest/gtest.h>
#include <atomic>
#include <thread>

namespace pellory
{
namespace
{
constexpr const char* base = "http://api.test";
constexpr const char* tokensA1R1 = R"({"access_token":"a1","refresh_token":"r1"})";
constexpr const char* tokensA2R2 = R"({"access_token":"a2","refresh_token":"r2"})";
constexpr const char* unauthorized = R"({"error":{"code":"unauthorized"}})";

/** A client holding access token a1 and refresh token r1, with the login call forgotten. */
struct SignedInClient
{
    SignedInClient()
    {
        script.queue (200, tokensA1R1);
        const auto r = client.login ("demo@quorvane.test", "secret");
        EXPECT_EQ (r.status, 200);
        EXPECT_EQ (client.getRefreshToken(), "r1");
        callsBefore = script.calls().size();
    }

    juce::StringArray newCallLines() const
    {
        auto lines = script.callLines();
        lines.removeRange (0, (int) callsBefore);
        return lines;
    }

    ScriptedTransport script;
    ApiClient client { base, script.transport() };
    std::size_t callsBefore = 0;
};
} // namespace

TEST (ApiClientTest, RenewalOnUnauthorizedAnswer)
{
    struct Answer
    {
        int status;
        const char* body;
    };
    struct Case
    {
        const char* name;
        std::vector<Answer> answers; // the GET, then the renewal, then the repetition
        int expectedStatus;
        juce::String expectedError;
        juce::StringArray expectedCalls;
        juce::String accessAfter, refreshAfter;
    };

    const juce::String get = "GET http://api.test/v1/news ";
    const juce::String renew = "POST http://api.test/v1/auth/refresh []";

    const Case cases[] = {
        { "renewed, then repeated with the new token",
         { { 401, unauthorized }, { 200, tokensA2R2 }, { 200, R"({"news":[]})" } },
         200,
         "",
         { get + "[a1]", renew, get + "[a2]" },
         "a2",
         "r2" },
        { "a second 401 is returned without another renewal",
         { { 401, unauthorized }, { 200, tokensA2R2 }, { 401, unauthorized } },
         401,
         "unauthorized",
         { get + "[a1]", renew, get + "[a2]" },
         "a2",
         "r2" },
        { "renewal refused with 401 ends the session",
         { { 401, unauthorized }, { 401, R"({"error":{"code":"invalid_token"}})" } },
         401,
         "unauthorized",
         { get + "[a1]", renew },
         "",
         ""   },
        { "renewal refused with 400 ends the session",
         { { 401, unauthorized }, { 400, "" } },
         401,
         "unauthorized",
         { get + "[a1]", renew },
         "",
         ""   },
        { "renewal without connection keeps the tokens",
         { { 401, unauthorized }, { 0, "" } },
         401,
         "unauthorized",
         { get + "[a1]", renew },
         "a1",
         "r1" },
        { "renewal answered without refresh token empties it",
         { { 401, unauthorized }, { 200, R"({"access_token":"a2"})" }, { 200, "{}" } },
         200,
         "",
         { get + "[a1]", renew, get + "[a2]" },
         "a2",
         ""   },
        { "other failures are not renewed",
         { { 403, R"({"error":{"code":"forbidden"}})" } },
         403,
         "forbidden",
         { get + "[a1]" },
         "a1",
         "r1" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SignedInClient s;

        for (const auto& a : c.answers)
            s.script.queue (a.status, a.body);

        const auto r = s.client.getJson ("/v1/news");

        EXPECT_EQ (r.status, c.expectedStatus);
        EXPECT_EQ (r.error, c.expectedError);
        EXPECT_EQ (s.newCallLines(), c.expectedCalls);
        EXPECT_EQ (s.client.hasAccessToken(), c.accessAfter.isNotEmpty());
        EXPECT_EQ (s.client.getRefreshToken(), c.refreshAfter);

        // Whatever token a further request carries is the one the client kept.
        s.script.queue (200, "{}");
        s.client.getJson ("/v1/products?lang=fr");
        EXPECT_EQ (s.script.calls().back().token, c.accessAfter);
    }
}

TEST (ApiClientTest, RenewalSendsTheRefreshTokenWithoutBearer)
{
    SignedInClient s;
    s.script.queue (401, unauthorized);
    s.script.queue (200, tokensA2R2);
    s.script.queue (200, "{}");

    s.client.postJson ("/v1/auth/register", {});

    const auto calls = s.script.calls();
    ASSERT_EQ (calls.size(), s.callsBefore + 3);
    EXPECT_EQ (calls[s.callsBefore + 1].body, R"({"refresh_token": "r1"})");
    EXPECT_EQ (calls[s.callsBefore + 1].token, "");
    EXPECT_EQ (calls[s.callsBefore + 2].body, "{}") << "the repetition sends the same body";
    EXPECT_EQ (calls[s.callsBefore + 2].method, "POST");
}

TEST (ApiClientTest, UnauthorizedWithoutRefreshTokenReturnsAtOnce)
{
    ScriptedTransport script;
    ApiClient client (base, script.transport());
    script.queue (401, unauthorized);

    const auto r = client.getJson ("/v1/products?lang=fr");

    EXPECT_EQ (r.status, 401);
    EXPECT_EQ (r.error, "unauthorized");
    EXPECT_EQ (script.callLines(), juce::StringArray ("GET http://api.test/v1/products?lang=fr []"));
}

TEST (ApiClientTest, LoginStoresTokensOnlyOnSuccess)
{
    SignedInClient s;

    // A refused login leaves the session as it was.
    s.script.queue (401, R"({"error":{"code":"bad_credentials"}})");
    auto r = s.client.login ("demo@quorvane.test", "wrong");
    EXPECT_EQ (r.error, "bad_credentials");
    EXPECT_EQ (s.client.getRefreshToken(), "r1");
    EXPECT_TRUE (s.client.hasAccessToken());

    const auto loginCall = s.script.calls().back(); // a copy: calls() returns a fresh list
    EXPECT_EQ (loginCall.method, "POST");
    EXPECT_EQ (loginCall.url, "http://api.test/v1/auth/login");
    EXPECT_EQ (loginCall.body, R"({"email": "demo@quorvane.test", "password": "wrong"})");
    EXPECT_EQ (loginCall.token, "") << "login never carries a bearer";

    // A 2xx answer without refresh token: the next 401 cannot be renewed.
    s.script.queue (200, R"({"access_token":"a9"})");
    r = s.client.login ("demo@quorvane.test", "secret");
    EXPECT_EQ (r.status, 200);
    EXPECT_EQ (s.client.getRefreshToken(), "");

    const auto before = s.script.calls().size();
    s.script.queue (401, unauthorized);
    r = s.client.getJson ("/v1/news");
    EXPECT_EQ (r.status, 401);
    ASSERT_EQ (s.script.calls().size(), before + 1) << "no renewal request";
    EXPECT_EQ (s.script.calls().back().token, "a9");
}

TEST (ApiClientTest, LoginIsNeitherRenewedNorRepeated)
{
    SignedInClient s;
    s.script.queue (401, R"({"error":{"code":"bad_credentials"}})");
    s.client.login ("demo@quorvane.test", "wrong");
    EXPECT_EQ (s.newCallLines(), juce::StringArray ("POST http://api.test/v1/auth/login []"));
}

TEST (ApiClientTest, AnswersAreTurnedIntoStatusJsonAndCode)
{
    struct Case
    {
        const char* name;
        int status;
        const char* body;
        bool jsonIsVoid;
        const char* error;
    };

    const Case cases[] = {
        { "no connection",                   0,   "",                                                      true,  "network"      },
        { "no connection with a stray body", 0,   R"({"error":{"code":"x"}})",                             false, "network"      },
        { "HTML error page",                 500, "<html><body>Internal error</body></html>",              true,  ""             },
        { "empty error body",                502, "",                                                      true,  ""             },
        { "error object with a code",        429, R"({"error":{"code":"rate_limited","message":"slow"}})", false, "rate_limited" },
        { "error that is not an object",     400, R"({"error":"bad"})",                                    false, ""             },
        { "numeric code counts as none",     418, R"({"error":{"code":7}})",                               false, ""             },
        { "object code counts as none",      418, R"({"error":{"code":{"a":1}}})",                         false, ""             },
        { "array body",                      400, "[1,2]",                                                 false, ""             },
        { "success",                         200, R"({"products":[]})",                                    false, ""             },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScriptedTransport script;
        ApiClient client (base, script.transport());
        script.queue (c.status, c.body);

        const auto r = client.getJson ("/v1/news");

        EXPECT_EQ (r.status, c.status);
        EXPECT_EQ (r.json.isVoid(), c.jsonIsVoid);
        EXPECT_EQ (r.error, juce::String (c.error));
    }
}

TEST (ApiClientTest, RequestBodiesAndUrls)
{
    ScriptedTransport script;
    ApiClient client ("http://api.test/prefix", script.transport());

    auto* object = new juce::DynamicObject();
    object->setProperty ("email", "a@b.c");
    object->setProperty ("lang", "fr");
    object->setProperty ("newsletter", true);
    object->setProperty ("ratio", 0.1);

    client.postJson ("/v1/auth/register", juce::var (object));
    client.postJson ("/v1/auth/forgot-password", juce::var());
    client.getJson ("/v1/news");

    const auto calls = script.calls();
    ASSERT_EQ (calls.size(), 3u);
    EXPECT_EQ (calls[0].url, "http://api.test/prefix/v1/auth/register");
    EXPECT_EQ (calls[0].body, R"({"email": "a@b.c", "lang": "fr", "newsletter": true, "ratio": 0.1})")
        << "one line, members in the order given";
    EXPECT_EQ (calls[1].body, "{}") << "a void body goes out as the empty object";
    EXPECT_EQ (calls[2].method, "GET");
    EXPECT_EQ (calls[2].body, "");
}

TEST (ApiClientTest, BaseUrlIsJoinedAsGiven)
{
    ScriptedTransport script;
    ApiClient client ("http://api.test/", script.transport());
    client.getJson ("/v1/news");
    EXPECT_EQ (script.calls().at (0).url, "http://api.test//v1/news");
}

TEST (ApiClientTest, RestoreWithRenewsTheStoredToken)
{
    struct Case
    {
        const char* name;
        int status;
        const char* body;
        bool expectedResult;
        bool accessAfter;
        const char* refreshAfter;
    };

    const Case cases[] = {
        { "accepted",      200, tokensA2R2,                              true,  true,  "r2"  },
        { "refused",       401, R"({"error":{"code":"invalid_token"}})", false, false, ""    },
        { "server error",  503, "",                                      false, false, "old" },
        { "asked to wait", 429, "",                                      false, false, "old" },
        { "no connection", 0,   "",                                      false, false, "old" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScriptedTransport script;
        ApiClient client (base, script.transport());
        script.queue (c.status, c.body);

        EXPECT_EQ (client.restoreWith ("old"), c.expectedResult);
        EXPECT_EQ (client.hasAccessToken(), c.accessAfter);
        EXPECT_EQ (client.getRefreshToken(), c.refreshAfter);

        ASSERT_EQ (script.calls().size(), 1u);
        EXPECT_EQ (script.calls()[0].body, R"({"refresh_token": "old"})");
    }
}

TEST (ApiClientTest, RenewalWithoutRefreshTokenSendsNothing)
{
    ScriptedTransport script;
    ApiClient client (base, script.transport());

    EXPECT_FALSE (client.refreshTokens());
    EXPECT_FALSE (client.restoreWith (""));
    EXPECT_TRUE (script.calls().empty());
}

TEST (ApiClientTest, ClearTokensSignsOut)
{
    SignedInClient s;
    s.client.clearTokens();
    EXPECT_FALSE (s.client.hasAccessToken());
    EXPECT_EQ (s.client.getRefreshToken(), "");

    s.script.queue (200, "{}");
    s.client.getJson ("/v1/news");
    EXPECT_EQ (s.script.calls().back().token, "") << "no Authorization without a token";
}

TEST (ApiClientTest, RequestsRefusedTogetherShareOneRenewal)
{
    // The server rotates refresh tokens: a second renewal with r1 would be refused and end
    // the session, although the first one succeeded.
    SignedInClient s;
    std::atomic<int> refusedWaiting { 0 };
    std::atomic<bool> r1Used { false };

    s.script.answerWith ([&] (const RecordedCall& call) -> HttpResponse {
        if (call.url.endsWith ("/v1/auth/refresh"))
        {
            if (call.body.contains ("\"r1\"") && ! r1Used.exchange (true))
                return { 200, tokensA2R2 };

            return { 401, R"({"error":{"code":"invalid_token"}})" };
        }

        if (call.token == "a1")
        {
            // Both requests are refused before either can renew.
            ++refusedWaiting;
            pollUntil ([&] { return refusedWaiting.load() >= 2; }, 5000, 1);

            return { 401, unauthorized };
        }

        return { call.token == "a2" ? 200 : 401, "{}" };
    });

    ApiResponse first, second;
    std::thread a ([&] { first = s.client.getJson ("/v1/news"); });
    std::thread b ([&] { second = s.client.getJson ("/v1/products?lang=fr"); });
    a.join();
    b.join();

    EXPECT_EQ (refusedWaiting.load(), 2);
    EXPECT_EQ (first.status, 200);
    EXPECT_EQ (second.status, 200);
    EXPECT_EQ (s.script.countCalls ("/v1/auth/refresh"), 1);
    EXPECT_EQ (s.client.getRefreshToken(), "r2");
    EXPECT_TRUE (s.client.hasAccessToken());
}

} // namespace pellory
