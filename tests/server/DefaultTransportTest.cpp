/*
 * Runs the default HTTP transport, and an ApiClient built on it, against a local development
 * server that lives as long as one test. The first test calls the transport directly and learns
 * from the server's request log and echo route what was really sent. The second wraps the same
 * transport in a client, so that the raw answer and the client's reading of it can be compared
 * after one call. The last points a client at a port whose server has gone. The log outlives a
 * single request, so it has to be emptied before a request that is to be looked up.
 */
#include "server/ApiClient.h"
#include "server/JsonBody.h"
#include "support/DevApiServer.h"
#include "support/Sandbox.h"
#include "support/TimeScale.h"
#include <cstring>

namespace pellory
{
namespace
{
class DefaultTransportTest : public SandboxTest
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so no case runs against a
        // server that did not start.
        ASSERT_TRUE (server.isRunning());
    }

    // Has to be called just before the request under test, because onlyLoggedRequest() insists on
    // exactly one entry.
    void clearLog()
    {
        server.control ("DELETE", "/dev/requests");
    }

    /** The one request logged since clearLog(), or a void var (and a failure) otherwise. */
    juce::var onlyLoggedRequest()
    {
        const auto log = server.requests();
        // A fatal ASSERT cannot be used in a function that returns a value. The void var returned
        // instead has no members, so the caller's field checks read empty strings and fail without
        // crashing.
        EXPECT_EQ (log.size(), 1);
        return log.size() == 1 ? log.getFirst() : juce::var();
    }

    DevApiServer server;
    const Transport transport = ApiClient::makeDefaultTransport();
};

int closedLoopbackPort()
{
    // Where a local API server listened a moment ago: nothing answers there any more.
    DevApiServer gone;
    // The port is read into the return value before gone is destroyed, so the caller receives the
    // number only once the server object has been torn down.
    return gone.getPort();
}
} // namespace

TEST_F (DefaultTransportTest, WhatGoesOnTheWire)
{
    // The signed-in token exists only at run time, so the table names the kind of token and the
    // loop turns it into text.
    enum class Token
    {
        none,
        signedIn,
        madeUp
    };

    struct Case
    {
        const char* name;
        const char* method;
        const char* pathAndQuery;
        const char* body;
        Token token;
        // From here on, what must reach the server. It differs from the request above where the
        // transport changes the verb: the lower-case post row passes a body, yet expects a GET
        // with none.
        const char* sentMethod;
        const char* sentPath;
        const char* sentQuery;
        const char* sentBody;
        const char* authorization;
        int status;
    };

    // The server refuses a token it did not issue, so the 200 with a signed-in token shows the
    // exact "Bearer <token>" went out; the log shows only the kind of the header.
    const Case cases[] = {
        { "GET with a token",                  "GET",    "/v1/products?lang=fr", "",                                          Token::signedIn,
         "GET",  "/v1/products",   "lang=fr", "",                                          "bearer", 200 },
        { "GET without a token",               "GET",    "/v1/news",             "",                                          Token::none,
         "GET",  "/v1/news",       "",        "",                                          "none",   401 },
        { "POST with its body",                "POST",   "/v1/auth/login",       R"({"email": "é@b.c", "password": " pw "})", Token::none,
         "POST", "/v1/auth/login", "",        R"({"email": "é@b.c", "password": " pw "})", "none",   401 },
        { "lower-case post goes out as a GET", "post",   "/v1/auth/login",       R"({"a": 1})",                               Token::madeUp,
         "GET",  "/v1/auth/login", "",        "",                                          "bearer", 404 },
        { "unknown verb goes out as a GET",    "DELETE", "/v1/news",             "",                                          Token::none,
         "GET",  "/v1/news",       "",        "",                                          "none",   401 },
    };

    // Signing in before the loop keeps it out of the checked log, since each case clears the log
    // first.
    const auto signedInToken = server.signIn();
    ASSERT_TRUE (signedInToken.isNotEmpty());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto token = c.token == Token::signedIn ? signedInToken
                           : c.token == Token::madeUp ? juce::String ("tok-2")
                                                      : juce::String();
        // The literals are UTF-8 and one holds an é; the plain juce::String constructor expects
        // ASCII.
        const auto body = juce::String::fromUTF8 (c.body);

        clearLog();
        const auto response = transport (c.method, server.baseUrl() + c.pathAndQuery, body, token);
        EXPECT_EQ (response.status, c.status) << response.body;

        // Read before the echo request below goes out, so that the log has to account for the
        // request under test alone.
        const auto logged = onlyLoggedRequest();
        EXPECT_EQ (logged["method"].toString(), c.sentMethod);
        EXPECT_EQ (logged["path"].toString(), c.sentPath);
        EXPECT_EQ (logged["query"].toString(), c.sentQuery);
        EXPECT_EQ (logged["content_type"].toString(), "application/json");
        EXPECT_EQ (logged["authorization"].toString(), c.authorization);
        // strlen counts bytes, as a content length does. The é in the login body takes two, so a
        // length counted in characters would come out one short.
        EXPECT_EQ (static_cast<juce::int64> (logged["body_length"]), static_cast<juce::int64> (std::strlen (c.sentBody)));

        // The same request to the echo route gives back the exact bytes that were sent. The
        // server reads no body on a GET, so there the logged length above is what shows one.
        const auto echoed = transport (c.method, server.baseUrl() + "/dev/echo", body, token);
        ASSERT_EQ (echoed.status, 200);
        const auto echo = juce::JSON::parse (echoed.body);
        EXPECT_EQ (echo["method"].toString(), c.sentMethod);
        EXPECT_EQ (echo["content_type"].toString(), "application/json");
        EXPECT_EQ (echo["body"].toString().toStdString(), std::string (c.sentBody));
    }
}

TEST_F (DefaultTransportTest, ErrorAnswersAreReadWhole)
{
    struct Case
    {
        const char* name;
        const char* method;
        juce::String pathAndQuery;
        // The answer the server is told to give in place of its own; a void var leaves the route
        // to answer normally.
        juce::var fault;
        int status;
        const char* body;
        const char* expectedError;
        // True where nothing can be parsed, as with the truncated or missing body. An error object
        // without a code is still valid JSON, so that row expects false.
        bool jsonIsVoid;
    };

    const Case cases[] = {
        { "JSON error", "POST", "/v1/auth/forgot-password",
         makeJsonObject ({ { "status", 403 }, { "code", "email_not_verified" } }),
         403, R"({"error": {"code": "email_not_verified"}})", "email_not_verified", false },
        { "error without a code", "POST", "/v1/auth/forgot-password", makeJsonObject ({ { "status", 500 } }),
         500, R"({"error": {}})", "", false },
        { "error body that is not JSON", "POST", "/v1/auth/login", makeJsonObject ({ { "truncate", true } }),
         400, R"({"error": {"code": )", "", true },
        // The server's HTTP layer refuses an over-long request line before any route, with no body.
        { "empty body", "GET", "/v1/news?pad=" + juce::String::repeatedString ("x", 9000), {}, 414, "", "", true },
        { "accepted", "POST", "/v1/auth/forgot-password", {}, 202, "{}", "", false },
    };

    // The default transport, watched so that the body it hands over can be checked.
    HttpResponse lastRaw;
    // The lambda holds lastRaw by reference and fills it before the client sees the response, so
    // after each call it belongs to the same request as the client's result.
    ApiClient client (server.baseUrl(),
                      [this, &lastRaw] (const juce::String& method, const juce::String& url,
                                        const juce::String& body, const juce::String& token) {
        lastRaw = transport (method, url, body, token);
        return lastRaw;
    });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // The fault is set on the path without its query and for one request, so each case uses up
        // its own. The last row shows this: forgot-password answered 403 and 500 earlier, and must
        // now give its normal 202.
        if (c.fault.isObject())
            server.injectFault (c.pathAndQuery.upToFirstOccurrenceOf ("?", false, false), 1, c.fault);

        const auto r = juce::String (c.method) == "GET" ? client.getJson (c.pathAndQuery)
                                                        : client.postJson (c.pathAndQuery, {});

        EXPECT_EQ (lastRaw.status, c.status);
        EXPECT_EQ (lastRaw.body.toStdString(), std::string (c.body));
        // The status comes through even when the body cannot be read: the truncated 400 gives a
        // void json and still status 400, not the 0 that stands for a failed connection.
        EXPECT_EQ (r.status, c.status);
        EXPECT_EQ (r.error, c.expectedError);
        EXPECT_EQ (r.json.isVoid(), c.jsonIsVoid);
    }

    const auto echoed = client.postJson ("/dev/echo", {});
    EXPECT_EQ (echoed.json["body"].toString(), "{}") << "a void body goes out as the empty object";
}

TEST_F (DefaultTransportTest, ClosedPortIsNoConnection)
{
    const auto port = closedLoopbackPort();
    ASSERT_GT (port, 0);
    ApiClient client ("http://127.0.0.1:" + juce::String (port));

    // The counter is an unsigned 32-bit number, so the difference taken below stays right even if
    // it wraps between the two readings.
    const auto start = juce::Time::getMillisecondCounter();
    const auto r = client.getJson ("/v1/news");

    EXPECT_EQ (r.status, 0);
    EXPECT_EQ (r.error, "network");
    EXPECT_TRUE (r.json.isVoid());
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, static_cast<juce::uint32> (stretched (10000))) << "a refused connection does not wait";
}

} // namespace pellory
