#include "net/HttpTransport.h"
#include "text/Translate.h"
#include "server/ApiClient.h"
#include "server/ErrorMessages.h"
#include "server/JsonBody.h"
#include "support/DevApiServer.h"
#include "support/Sandbox.h"

namespace pellory
{
// A server that answers with a redirect: a request carrying a body (a sign-in's password)
// never goes on to another origin, nothing goes from https down to http, and the other
// server never sees the credentials.
namespace
{
class RedirectTest : public SandboxTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (here.isRunning());
        ASSERT_TRUE (elsewhere.isRunning());
    }

    void redirect (const juce::String& path, int count, const juce::String& to, int status = 307)
    {
        here.injectFault (path, count, makeJsonObject ({
                                           { "redirect_to", to     },
                                           { "status",      status }
        }));
    }

    DevApiServer here, elsewhere;
};
} // namespace

TEST (RedirectRuleTest, OnlyBodilessRequestsLeaveTheirOriginAndNeverForPlainHttp)
{
    struct Case
    {
        const char* from;
        const char* to;
        bool carriesBody;
        bool follows;
    };

    const Case cases[] = {
        { "http://127.0.0.1:8080/v1/auth/login", "http://127.0.0.1:8081/v1/auth/login", true,  false },
        { "http://127.0.0.1:8080/v1/auth/login", "http://127.0.0.1:8081/v1/auth/login", false, true  },
        { "http://127.0.0.1:8080/v1/auth/login", "http://127.0.0.1:8080/v2/login",      true,  true  },
        { "https://api.test/a",                  "https://API.test:443/b",              true,  true  },
        { "http://api.test/a",                   "http://api.test:80/b",                true,  true  },
        { "http://api.test/a",                   "https://api.test/b",                  true,  false },
        { "https://api.test/a",                  "http://api.test/b",                   false, false },
        { "https://api.test/a",                  "http://api.test/b",                   true,  false },
        { "https://api.test/a",                  "https://cdn.test/b",                  false, true  },
        { "http://api.test/a",                   "https://cdn.test/b",                  false, true  },
        { "http://127.0.0.1:8080/a",             "http://127.0.0.1:8080@evil.test/a",   true,  false },
        { "http://api.test/a",                   "ftp://api.test/a",                    false, false },
        { "http://api.test/a",                   "file:///etc/passwd",                  false, false },
        { "http://api.test/a",                   "",                                    false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.from) + " -> " + c.to + (c.carriesBody ? " with a body" : ""));
        EXPECT_EQ (mayFollowRedirect (c.from, c.to, c.carriesBody), c.follows);
    }
}

TEST_F (RedirectTest, SignInRedirectedToAnotherServerSendsItNothing)
{
    struct Case
    {
        const char* name;
        int status;
    };

    // 301 to 303 would turn the POST into a GET without the body, but no hop leaves the origin.
    const Case cases[] = {
        { "307", 307 },
        { "308", 308 },
        { "302", 302 },
        { "303", 303 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        elsewhere.control ("DELETE", "/dev/requests");
        redirect ("/v1/auth/login", 1, elsewhere.baseUrl() + "/v1/auth/login", c.status);

        ApiClient client (here.baseUrl());
        const auto response = client.login (DevApiServer::demoEmail, DevApiServer::demoPassword);

        EXPECT_EQ (response.status, 0);
        EXPECT_EQ (response.error, "redirect_refused");
        EXPECT_FALSE (client.hasAccessToken());
        EXPECT_FALSE (errorMessage (response.error).startsWith (TRANS ("Une erreur est survenue (")))
            << "a text of its own";
        EXPECT_EQ (elsewhere.requests().size(), 0) << "the other server saw no request at all";
    }

    EXPECT_TRUE (ApiClient (here.baseUrl()).login (DevApiServer::demoEmail, DevApiServer::demoPassword).succeeded())
        << "one refused redirect leaves the next sign-in alone";
}

TEST_F (RedirectTest, WithinTheOriginABodyFollowsAndElsewhereOnlyAGetWithoutItsToken)
{
    const auto transport = ApiClient::makeDefaultTransport();
    const auto token = here.signIn();
    ASSERT_TRUE (token.isNotEmpty());

    // 307 within the origin repeats the POST with its body.
    redirect ("/v1/auth/forgot-password", 1, here.baseUrl() + "/dev/echo");
    const auto echoed = transport ("POST", here.baseUrl() + "/v1/auth/forgot-password", R"({"email": "a@b.c"})", {});
    ASSERT_EQ (echoed.status, 200);
    const auto echo = juce::JSON::parse (echoed.body);
    EXPECT_EQ (echo["method"].toString(), "POST");
    EXPECT_EQ (echo["body"].toString(), R"({"email": "a@b.c"})");

    // A GET goes on to another server, without the first one's token.
    elsewhere.control ("DELETE", "/dev/requests");
    redirect ("/v1/news", 1, elsewhere.baseUrl() + "/v1/news");
    const auto moved = transport ("GET", here.baseUrl() + "/v1/news", {}, token);
    EXPECT_EQ (moved.status, 401) << "answered by the other server, which issued no token";
    const auto seen = elsewhere.requests();
    ASSERT_EQ (seen.size(), 1);
    EXPECT_EQ (seen[0]["method"].toString(), "GET");
    EXPECT_EQ (seen[0]["authorization"].toString(), "none");
}

TEST_F (RedirectTest, LoopsAndOtherSchemesAreRefused)
{
    struct Case
    {
        const char* name;
        int count;
        juce::String to;
        int status;
    };

    const Case cases[] = {
        { "five hops, then the answer", 5,  here.baseUrl() + "/v1/news",                             401 },
        { "six hops",                   6,  here.baseUrl() + "/v1/news",                             0   },
        { "endless loop",               50, here.baseUrl() + "/v1/news",                             0   },
        { "ftp",                        1,  "ftp://127.0.0.1:" + juce::String (elsewhere.getPort()), 0   },
        { "file",                       1,  "file:///etc/passwd",                                    0   },
        { "relative",                   1,  "/v1/products",                                          401 },
    };

    ApiClient client (here.baseUrl());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        here.control ("POST", "/dev/reset");
        redirect ("/v1/news", c.count, c.to, 302);

        const auto response = client.getJson ("/v1/news");
        EXPECT_EQ (response.status, c.status);
        EXPECT_EQ (response.error, c.status == 0 ? "redirect_refused" : "unauthorized");
    }

    EXPECT_EQ (elsewhere.requests().size(), 0);
}

} // namespace pellory
