/*
 * Checks what the server's request log shows and what it must leave out. Requests are sent with
 * hand-made headers and bodies, then the log is read either parsed, to compare fields, or as raw
 * text, to search for leaked credentials. Control requests are not logged, so clearing the log,
 * injecting a fault or reading the usage does not disturb the counts. A test that compares an
 * exact log clears it first or accounts for each request it sent.
 */
#include "support/DevApiServer.h"
#include "support/Sandbox.h"
#include <httplib.h>

namespace pellory
{
namespace
{
class DevApiRequestLogTest : public SandboxTest
{
protected:
    // Does not sign in, so the log holds only what a test sends itself.
    void SetUp() override
    {
        ASSERT_TRUE (server.isRunning());
    }

    /** Sends the request exactly as given (headers included) and returns its status, 0 without an answer. */
    int send (const std::string& method, const std::string& path, const httplib::Headers& headers, const std::string& body = {})
    {
        // A new client for each request, so no header or connection carries over from the one
        // before.
        httplib::Client client ("127.0.0.1", server.getPort());
        client.set_connection_timeout (5);

        // Built by hand because the table needs forms the convenience calls do not offer, such as
        // a body on a GET.
        httplib::Request request;
        request.method = method;
        request.path = path;
        request.headers = headers;
        request.body = body;

        httplib::Response response;
        httplib::Error error = httplib::Error::Success;
        // send returns false when no answer arrived, which becomes zero, the same value the log
        // uses for a dropped request.
        return client.send (request, response, error) ? response.status : 0;
    }

    /** The log as the server writes it, byte for byte. */
    std::string rawLog()
    {
        httplib::Client client ("127.0.0.1", server.getPort());
        const auto result = client.Get ("/dev/requests");
        return result ? result->body : std::string();
    }

    DevApiServer server;
};
} // namespace

TEST_F (DevApiRequestLogTest, LogShowsContentTypeAuthorizationKindAndBodyLength)
{
    // Taken before the table is built, because several rows put it into their headers.
    const auto token = server.signIn().toStdString();
    ASSERT_FALSE (token.empty());

    struct Case
    {
        const char* name;
        const char* method;
        const char* path;
        httplib::Headers headers;
        std::string body;
        int status;
        const char* contentType;
        const char* authorization;
        int bodyLength;
    };

    // The authorization column describes the form of the header and not whether it was accepted: a
    // made-up token is "bearer" with 401, while two valid headers are "other" with 200. Repeated
    // content types are joined with a comma. In the first JSON body the accented letter takes two
    // bytes, so its 32 characters count as 33.
    const Case cases[] = {
        { "no headers at all",                         "GET",  "/v1/news",                 {},                                                                                 "",                                                401, "",                                "none",   0  },
        { "signed-in bearer token",                    "GET",  "/v1/news",                 { { "Authorization", "Bearer " + token } },                                         "",                                                200, "",                                "bearer", 0  },
        { "bearer token the server never issued",      "GET",  "/v1/news",                 { { "Authorization", "Bearer made-up" } },                                          "",                                                401, "",                                "bearer", 0  },
        { "Bearer scheme without a token",             "GET",  "/v1/news",                 { { "Authorization", "Bearer " } },                                                 "",                                                401, "",                                "other",  0  },
        { "lower-case scheme, refused like any other", "GET",  "/v1/news",                 { { "Authorization", "bearer " + token } },                                         "",                                                401, "",                                "other",  0  },
        { "basic credentials",                         "GET",  "/v1/news",                 { { "Authorization", "Basic ZGVtbzpwdw==" } },                                      "",                                                401, "",                                "other",  0  },
        { "two authorization headers",                 "GET",  "/v1/news",                 { { "Authorization", "Bearer " + token }, { "Authorization", "Bearer " + token } }, "",                                                200, "",                                "other",  0  },
        { "JSON body counted in bytes",                "POST", "/v1/auth/login",           { { "Content-Type", "application/json" } },                                         "{\"email\":\"\xc3\xa9@b.c\",\"password\":\"x\"}", 401, "application/json",                "none",   33 },
        { "content type with a parameter",             "POST", "/v1/auth/forgot-password", { { "Content-Type", "application/json; charset=utf-8" } },                          "{}",                                              202, "application/json; charset=utf-8", "none",   2  },
        { "two content types",                         "POST", "/v1/auth/forgot-password", { { "Content-Type", "application/json" }, { "Content-Type", "text/plain" } },       "{}",                                              202, "application/json, text/plain",    "none",   2  },
        { "body on a GET, by its declared length",     "GET",  "/v1/news?x=1",             { { "Content-Type", "application/json" } },                                         "{\"a\":1}",                                       401, "application/json",                "none",   7  },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Leaves exactly one entry to find after the request, whatever earlier rows or the sign-in
        // have logged.
        server.control ("DELETE", "/dev/requests");

        EXPECT_EQ (send (c.method, c.path, c.headers, c.body), c.status);

        const auto log = server.requests();
        ASSERT_EQ (log.size(), 1);
        const auto& entry = log.getReference (0);
        EXPECT_EQ (entry["method"].toString(), c.method);
        // The log keeps the query apart from the path, so /v1/news?x=1 must appear as /v1/news. A
        // path without a question mark is compared whole.
        EXPECT_EQ (entry["path"].toString(), juce::String (c.path).upToFirstOccurrenceOf ("?", false, false));
        EXPECT_EQ (entry["status"], juce::var (c.status));
        EXPECT_EQ (entry["content_type"].toString(), c.contentType);
        EXPECT_EQ (entry["authorization"].toString(), c.authorization);
        EXPECT_EQ (entry["body_length"], juce::var (c.bodyLength));
        // Checks the table itself, so a miscounted row is not mistaken for a server error.
        EXPECT_EQ (static_cast<int> (c.body.size()), c.bodyLength) << "the table counts bytes";
    }
}

// Sends credentials in every place this test can put them: refused and accepted sign-in bodies, a
// refresh body, bearer headers, a basic header and a request that gets no answer. Only then is the
// log searched.
TEST_F (DevApiRequestLogTest, NoTokenOrPasswordEverReachesTheLog)
{
    const std::string wrongPassword = "wrong-secret-7f3a";
    const std::string password = DevApiServer::demoPassword;
    // Deliberately unfinished JSON: it ends inside the password value, and each use appends a
    // password and the closing quote and brace.
    const std::string credentials = std::string ("{\"email\":\"") + DevApiServer::demoEmail + "\",\"password\":\"";
    const httplib::Headers json {
        { "Content-Type", "application/json" }
    };

    EXPECT_EQ (send ("POST", "/v1/auth/login", json, credentials + wrongPassword + "\"}"), 401);

    httplib::Client client ("127.0.0.1", server.getPort());
    // Uses its own client and not send, because the tokens have to be read from the answer's body.
    const auto login = client.Post ("/v1/auth/login", credentials + password + "\"}", "application/json");
    ASSERT_TRUE (login);
    ASSERT_EQ (login->status, 200);
    const auto tokens = juce::JSON::parse (juce::String::fromUTF8 (login->body.c_str()));
    const auto access = tokens["access_token"].toString().toStdString();
    const auto refresh = tokens["refresh_token"].toString().toStdString();
    ASSERT_FALSE (access.empty());
    ASSERT_FALSE (refresh.empty());

    // Yields a second pair of tokens, so that renewed ones are searched for as well.
    const auto renewed = client.Post ("/v1/auth/refresh", "{\"refresh_token\":\"" + refresh + "\"}", "application/json");
    ASSERT_TRUE (renewed);
    ASSERT_EQ (renewed->status, 200);
    const auto renewedTokens = juce::JSON::parse (juce::String::fromUTF8 (renewed->body.c_str()));
    const auto renewedAccess = renewedTokens["access_token"].toString().toStdString();
    const auto renewedRefresh = renewedTokens["refresh_token"].toString().toStdString();

    // The first access token is still accepted after the renewal.
    EXPECT_EQ (send ("GET", "/v1/news", {
                                            { "Authorization", "Bearer " + access }
    }),
               200);
    EXPECT_EQ (send ("GET", "/v1/products?lang=en", {
                                                        { "Authorization", "Bearer " + renewedAccess }
    }),
               200);
    EXPECT_EQ (send ("GET", "/v1/news", {
                                            { "Authorization", "Basic " + password }
    }),
               401);

    // A dropped answer is logged as well.
    server.injectFault ("/v1/news", 1, juce::JSON::parse ("{\"drop\": true}"));
    EXPECT_EQ (send ("GET", "/v1/news", {
                                            { "Authorization", "Bearer " + renewedAccess }
    }),
               0);

    const auto log = rawLog();
    // Two sign-ins, one refresh, three answered GETs and the dropped one make seven. The fault
    // injection and the reading of the log add nothing.
    EXPECT_EQ (server.requests().size(), 7);

    // Not even a piece of one: every run of eight characters of each secret is looked for.
    const auto showsPieceOf = [&log] (const std::string& secret) {
        // Slides a window of eight characters over the text: one of 17 characters gives ten
        // windows, starting at 0 to 9. Adding to start, and not subtracting from the size, keeps
        // the unsigned arithmetic from wrapping when the text is shorter than eight.
        for (size_t start = 0; start + 8 <= secret.size(); ++start)
            if (log.find (secret.substr (start, 8)) != std::string::npos)
                return true;

        return false;
    };

    for (const auto& secret : { wrongPassword, password, access, refresh, renewedAccess, renewedRefresh })
    {
        SCOPED_TRACE (secret);
        // Prints the whole log on failure, so the entry that gave the text away can be found.
        EXPECT_FALSE (showsPieceOf (secret)) << log;
    }
}

} // namespace pellory

namespace pellory
{
// A benchmark adds the server's processor time to the client's: both share the machine's cores.
TEST_F (DevApiRequestLogTest, UsageCountsTheServersOwnProcessorTimeAndIsNotLogged)
{
    server.control ("DELETE", "/dev/requests");
    int status = 0;
    // The first reading serves as a baseline, because the counter already holds what the server
    // has used since it started.
    const auto before = server.control ("GET", "/dev/usage", {}, &status)["cpu_ms"];
    EXPECT_EQ (status, 200);
    // Fatal, because the arithmetic below needs a number; any numeric type will do.
    ASSERT_TRUE (before.isDouble() || before.isInt() || before.isInt64());

    // 64 MiB of random bytes and their digest: well over a tenth of a second of the server's own work.
    auto* blob = new juce::DynamicObject();
    blob->setProperty ("name", "usage.bin");
    blob->setProperty ("mib", 64);
    // Wrapping the object in a var hands over its ownership by reference count. The digest in the
    // answer shows that the work is finished before the counter is read again.
    ASSERT_TRUE (server.control ("POST", "/dev/blob", juce::var (blob))["sha256"].toString().isNotEmpty());

    const auto after = (double) server.control ("GET", "/dev/usage")["cpu_ms"];
    EXPECT_GT (after - (double) before, 100.0);
    // The upper limit catches a wrong unit: half a second reported in microseconds would be
    // 500000.
    EXPECT_LT (after - (double) before, 60000.0);
    // Neither the usage readings nor the blob request may appear, so measuring does not alter the
    // log.
    EXPECT_EQ (server.requests().size(), 0);
}

} // namespace pellory
