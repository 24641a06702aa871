/*
 * Injects faults into the local server and checks what a client then sees: error statuses, delays,
 * dropped connections, wrong digests, capped rates and damaged archives. A fault has a path
 * prefix, a count and an effect, and matching requests use it up one by one. The order of calls
 * therefore matters: whatever must be fetched undisturbed is fetched before the injection, and a
 * test spends a fault before it expects normal answers. The last test follows the same traffic
 * through the request log.
 */
#include "server/JsonBody.h"
#include "support/DevApiServer.h"
#include "support/Sandbox.h"
#include "support/TimeScale.h"
#include <httplib.h>
#include <juce_cryptography/juce_cryptography.h>

namespace pellory
{
namespace
{
class DevApiFaultTest : public SandboxTest
{
protected:
    // Signs in before a test can inject anything, so no fault reaches this request. A failed
    // assertion keeps the test body from running.
    void SetUp() override
    {
        ASSERT_TRUE (server.isRunning());
        token = server.signIn();
        ASSERT_TRUE (token.isNotEmpty());
    }

    juce::var get (const juce::String& path, int& status)
    {
        return server.request ("GET", path, {}, token, &status);
    }

    // Stores the whole answer in descriptor and returns only the path of its URL. It sends a
    // request under /v1/download/ itself, so it must run before a fault on that prefix, or it
    // would use the fault up.
    juce::String archivePath (const juce::String& idAndPlatform)
    {
        int status = 0;
        descriptor = get ("/v1/download/" + idAndPlatform, status);
        return descriptor["url"].toString().fromFirstOccurrenceOf (server.baseUrl(), false, false);
    }

    DevApiServer server;
    juce::String token;
    // The answer from the latest archivePath call, against which size, URL and digest are
    // compared.
    juce::var descriptor;
};
} // namespace

// Each case sets a count of two, sees two faulted answers and then a normal third one. That third
// request also proves that nothing is left over for the next case.
TEST_F (DevApiFaultTest, StatusFaultsAnswerTheGivenCodeForTheGivenCount)
{
    struct Case
    {
        const char* what;
        juce::var fault;
        int status;
        const char* code;
        // An answer made from a status alone still has the error object, only with no code text in
        // it.
        bool hasErrorObject;
    };

    const Case cases[] = {
        { "status and code",              makeJsonObject ({ { "status", 503 }, { "code", "maintenance" } }),  503, "maintenance",  true },
        { "status only",                  makeJsonObject ({ { "status", 500 } }),                             500, "",             true },
        { "an auth code on a data route", makeJsonObject ({ { "status", 401 }, { "code", "unauthorized" } }), 401, "unauthorized", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        server.injectFault ("/v1/news", 2, c.fault);

        for (int i = 0; i < 2; ++i)
        {
            int status = 0;
            const auto answer = get ("/v1/news", status);
            EXPECT_EQ (status, c.status);
            EXPECT_EQ (answer["error"].isObject(), c.hasErrorObject);
            EXPECT_EQ (answer["error"]["code"].toString(), juce::String (c.code));
        }

        int status = 0;
        get ("/v1/news", status);
        EXPECT_EQ (status, 200) << "the fault is used up";
    }

    int status = 0;
    server.injectFault ("/v1/download/", 1, makeJsonObject ({
                                                { "status", 500 }
    }));
    // This request does not match the prefix, so the fault stays pending and hits the download
    // request that follows.
    get ("/v1/products?lang=en", status);
    EXPECT_EQ (status, 200) << "only paths under the prefix are touched";
    get ("/v1/download/vardune/linux", status);
    EXPECT_EQ (status, 500);

    server.injectFault ("/v1/auth/login", 1, makeJsonObject ({
                                                 { "status", 429            },
                                                 { "code",   "rate_limited" }
    }));
    // The helper gives an empty token when sign-in fails. The count of one is spent here, so the
    // second attempt gets through.
    EXPECT_TRUE (server.signIn().isEmpty());
    EXPECT_TRUE (server.signIn().isNotEmpty()) << "a faulted sign-in does not count as a failure";

    // Faults the server must refuse: a path without a leading slash, a count of zero, a status
    // that is not an HTTP one, a negative delay, and a redirect combined with status 200.
    for (const auto& bad : {
             makeJsonObject ({ { "path", "no-slash" } }
              ), makeJsonObject ({ { "path", "/v1/" }, { "count", 0 } }
              ),
             makeJsonObject ({ { "path", "/v1/" }, { "status", 42 } }
              ), makeJsonObject ({ { "path", "/v1/" }, { "delay_ms", -5 } }
              ),
             makeJsonObject ({ { "path", "/v1/" }, { "redirect_to", "http://127.0.0.1:1/" }, { "status", 200 } }
              )
    })
    {
        SCOPED_TRACE (juce::JSON::toString (bad, true));
        // Sent through control and not injectFault, because the status of the control request
        // itself is what is checked.
        server.control ("POST", "/dev/fault", bad, &status);
        EXPECT_EQ (status, 400);
    }
}

TEST_F (DevApiFaultTest, DelayDropAndWrongDigestMisleadOnlyTheNextRequest)
{
    int status = 0;

    server.injectFault ("/v1/products", 1, makeJsonObject ({
                                               { "delay_ms", 600 }
    }));
    const auto started = juce::Time::getMillisecondCounterHiRes();
    get ("/v1/products?lang=en", status);
    EXPECT_EQ (status, 200);
    // Ten milliseconds below the delay, to leave room for timer rounding.
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - started, 590.0);

    server.injectFault ("/v1/news", 1, makeJsonObject ({
                                           { "drop", true }
    }));
    const auto dropped = get ("/v1/news", status);
    // Zero is the helper's value for no answer, so a dropped connection differs from any error
    // status.
    EXPECT_EQ (status, 0) << "the connection closes without an answer";
    EXPECT_TRUE (dropped.isVoid());
    get ("/v1/news", status);
    EXPECT_EQ (status, 200);

    // Called only for its side effect: it records the true descriptor while no fault is pending.
    archivePath ("orlune/linux");
    server.injectFault ("/v1/download/", 1, makeJsonObject ({
                                                { "wrong_sha256", true }
    }));
    const auto wrong = get ("/v1/download/orlune/linux", status);
    EXPECT_EQ (status, 200);
    // The false digest keeps the shape of a real one, 64 lower-case hex digits, so a client can
    // notice it only by hashing the download. The URL stays correct.
    EXPECT_EQ (wrong["sha256"].toString().length(), 64);
    EXPECT_TRUE (wrong["sha256"].toString().containsOnly ("0123456789abcdef"));
    EXPECT_NE (wrong["sha256"], descriptor["sha256"]);
    EXPECT_EQ (wrong["url"], descriptor["url"]);
    EXPECT_EQ (get ("/v1/download/orlune/linux", status)["sha256"], descriptor["sha256"]);
}

// A cap can come from a fault or from the server's start option, and both must slow the transfer
// without changing a byte. A second server is started because the option applies to a whole
// server.
TEST_F (DevApiFaultTest, ARateCapPacesEachArchiveAnswerWholeAndExact)
{
    // At 512 KiB/s a mebibyte takes two seconds at least, however fast the line.
    DevApiServer capped ({ "--rate-kib-s", "512" });
    ASSERT_TRUE (capped.isRunning());

    struct Case
    {
        const char* name;
        // A reference, so both servers must outlive the table.
        DevApiServer& where;
        bool byFault;
        std::string range;
        size_t bytes;
    };
    // Both ends of a byte range are included, so 0-524287 is 524288 bytes, or 1 << 19.
    const Case cases[] = {
        { "a fault's rate",           server, true,  "",               (size_t) 1 << 20 },
        { "the server's option",      capped, false, "",               (size_t) 1 << 20 },
        { "a range under the option", capped, false, "bytes=0-524287", (size_t) 1 << 19 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Created on the same server that will serve it, and before the fault is set.
        const auto blob = c.where.control ("POST", "/dev/blob", makeJsonObject ({
                                                                    { "name", "paced.bin" },
                                                                    { "mib",  1           }
        }));
        const auto path = blob["url"].toString().fromFirstOccurrenceOf (c.where.baseUrl(), false, false).toStdString();

        if (c.byFault)
            c.where.injectFault ("/files/", 1, makeJsonObject ({
                                                   { "rate_kib_s", 512 }
            }));

        httplib::Client client ("127.0.0.1", c.where.getPort());
        httplib::Headers headers;

        if (! c.range.empty())
            headers.emplace ("Range", c.range);

        const auto started = juce::Time::getMillisecondCounterHiRes();
        const auto result = client.Get (path, headers);
        const auto took = juce::Time::getMillisecondCounterHiRes() - started;
        // The result is dereferenced from here on, which needs an answer.
        ASSERT_TRUE (result);
        ASSERT_EQ (result->body.size(), c.bytes);
        // Ninety per cent of the ideal time: 1 MiB at 512 KiB/s gives 2000 ms and a floor of 1800,
        // the half-size range 1000 ms and a floor of 900. There is no upper limit, so a slow
        // machine does not fail.
        EXPECT_GE (took, (double) c.bytes / (512.0 * 1024.0) * 1000.0 * 0.9);

        // The digest given for the blob covers the whole file, so a partial answer cannot be
        // compared with it.
        if (c.range.empty())
        {
            EXPECT_EQ (juce::SHA256 (result->body.data(), result->body.size()).toHexString(), blob["sha256"].toString());
        }
    }
}

TEST_F (DevApiFaultTest, ArchiveFaultsTruncateAndTrickle)
{
    const auto path = archivePath ("vardune/linux").toStdString();
    const auto size = static_cast<size_t> (static_cast<juce::int64> (descriptor["size"]));
    // Large enough that a quarter of the archive is still many reads, which the cancelled download
    // below needs.
    ASSERT_GT (size, 1000000u);
    httplib::Client client ("127.0.0.1", server.getPort());

    server.injectFault ("/files/", 1, makeJsonObject ({
                                          { "truncate", true }
    }));
    {
        const auto result = client.Get (path);
        ASSERT_TRUE (result);
        EXPECT_EQ (result->status, 200);
        EXPECT_EQ (result->body.size(), size / 2);
        // The header announces the halved length, so the transfer looks complete to HTTP. Only the
        // descriptor's size or digest shows that half is missing.
        EXPECT_EQ (result->get_header_value ("Content-Length"), std::to_string (size / 2));
    }

    // A slow body: the length comes first, bytes trickle in, and the client can walk away.
    server.injectFault ("/files/", 2, makeJsonObject ({
                                          { "delay_ms", 1500 }
    }));
    {
        const auto started = juce::Time::getMillisecondCounterHiRes();
        double firstBytesAt = 0;
        std::string announced;
        size_t received = 0;

        // The first callback runs once the headers are in, the second for each piece of the body.
        // Returning false from either would cancel the transfer.
        const auto result = client.Get (
            path,
            [&] (const httplib::Response& response) {
            announced = response.get_header_value ("Content-Length");
            return true;
        },
            [&] (const char*, size_t length) {
            if (received == 0)
                firstBytesAt = juce::Time::getMillisecondCounterHiRes() - started;

            received += length;
            return true;
        });

        const auto total = juce::Time::getMillisecondCounterHiRes() - started;
        ASSERT_TRUE (result);
        EXPECT_EQ (announced, std::to_string (size));
        EXPECT_EQ (received, size);
        // The first bytes come well before the 1500 ms are over, so the delay is spread over the
        // body and not put in front of it. Upper limits go through stretched while lower ones stay
        // plain, since a slow machine can only take longer.
        EXPECT_LT (firstBytesAt, stretched (500));
        EXPECT_GE (total, 1300.0);
    }

    {
        size_t received = 0;
        const auto started = juce::Time::getMillisecondCounterHiRes();
        // Returns false as soon as a quarter has arrived. The client then reports no result, and
        // this request spends the second of the two faults.
        const auto result = client.Get (path, [&] (const char*, size_t length) { received += length; return received < size / 4; });
        EXPECT_FALSE (result) << "cancelled by the client";
        // Less than the full delay: cancelling must not wait for the rest of the body.
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, stretched (1200));
        EXPECT_LT (received, size);
    }

    // Both slow answers are used up, so the same client must now get the archive whole.
    const auto whole = client.Get (path);
    ASSERT_TRUE (whole);
    EXPECT_EQ (juce::SHA256 (whole->body.data(), whole->body.size()).toHexString(), descriptor["sha256"].toString())
        << "the server is healthy after a cancelled download";
}

TEST_F (DevApiFaultTest, RequestLogListsEveryNonControlRequestInOrder)
{
    int status = 0;
    // Removes the sign-in made by SetUp, so the log starts empty and the table below can be exact.
    server.control ("DELETE", "/dev/requests", {}, &status);
    EXPECT_EQ (status, 200);
    EXPECT_TRUE (server.requests().isEmpty());

    get ("/v1/products?lang=fr", status);
    server.injectFault ("/v1/news", 1, makeJsonObject ({
                                           { "status", 502 }
    }));
    get ("/v1/news", status);
    // Sent without a token, which is why the table expects 401 here.
    server.request ("GET", "/v1/news", {}, {}, &status);
    server.request ("POST", "/v1/auth/forgot-password", makeJsonObject ({
                                                            { "email", "x@example.test" }
    }),
                    {}, &status);
    server.injectFault ("/v1/news", 1, makeJsonObject ({
                                           { "drop", true }
    }));
    get ("/v1/news", status);
    // A control request, so it must not show up in the log.
    server.control ("GET", "/dev/accounts/demo@quorvane.test");

    struct Expected
    {
        const char* method;
        const char* path;
        const char* query;
        // Zero marks a request whose connection was dropped without an answer.
        int status;
    };

    const Expected expected[] = {
        { "GET",  "/v1/products",             "lang=fr", 200 },
        { "GET",  "/v1/news",                 "",        502 },
        { "GET",  "/v1/news",                 "",        401 },
        { "POST", "/v1/auth/forgot-password", "",        202 },
        { "GET",  "/v1/news",                 "",        0   },
    };

    const auto log = server.requests();
    // Fatal, because the loop runs over the log and uses the same index for the table.
    ASSERT_EQ (log.size(), static_cast<int> (std::size (expected)));

    for (int i = 0; i < log.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (log[i]["method"].toString(), expected[i].method);
        EXPECT_EQ (log[i]["path"].toString(), expected[i].path);
        EXPECT_EQ (log[i]["query"].toString(), expected[i].query);
        EXPECT_EQ (static_cast<int> (log[i]["status"]), expected[i].status);
    }

    // Counts by path whatever the outcome: the 502, the 401 and the dropped request make three.
    EXPECT_EQ (server.countRequests ("GET", "/v1/news"), 3);
    // The path is a prefix, so /v1/ finds the one forgot-password request.
    EXPECT_EQ (server.countRequests ("POST", "/v1/"), 1);

    server.injectFault ("/v1/news", 5, makeJsonObject ({
                                           { "status", 500 }
    }));
    server.control ("POST", "/dev/reset");
    // Checked before signing in again, which sends a request of its own.
    EXPECT_TRUE (server.requests().isEmpty());
    token = server.signIn();
    get ("/v1/news", status);
    EXPECT_EQ (status, 200) << "reset clears pending faults";
}

} // namespace pellory
