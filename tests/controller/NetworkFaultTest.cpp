/*
 * Makes a local API server give broken answers and checks how ApiClient, performHttp() and the
 * Controller come out of it: the error reported, the time taken and what is left on disk. A fault
 * is armed for a path and a number of requests, so it has to be injected before the request that
 * is meant to meet it. Controller tests let the work run on its pools and pump the message loop
 * while they wait; ApiClient calls block, so a test that interrupts one sends it from a second
 * thread. Stalls of 60 s stand against limits of a few seconds, which a test can keep only if the
 * exchange is really cut.
 */
#include "controller/Controller.h"
#include "text/Translate.h"
#include "model/PlatformTag.h"
#include "net/HttpTransport.h"
#include "server/JsonBody.h"
#include "support/DevApiServer.h"
#include "support/MessageLoop.h"
#include "support/SignedInServerTest.h"
#include "support/TimeScale.h"
#include <thread>

namespace pellory
{
// The hub against the local API server misbehaving as a flaky network or a broken proxy would:
// answers that stall, end early, never end, or nest too deep.
namespace
{
juce::var fault (std::initializer_list<std::pair<const char*, juce::var>> members)
{
    return makeJsonObject (members);
}

// Counts from a fixed event such as system start and is no time of day, so only the difference of
// two readings means something.
double millisecondsNow() { return juce::Time::getMillisecondCounterHiRes(); }
} // namespace

class NetworkFaultTest : public SignedInServerTest
{
protected:
    /** Queues a catalogue refresh on the pool. The task holds the Controller itself, not the
        test's pointer to it, which the shutdown test resets while the task may run. */
    void queueRefresh()
    {
        // refreshCatalogue() returns only when its requests are over. Called directly it would
        // hold up the test thread for as long as a fault stalls, so it goes to the pool.
        controller->runAsync ([c = controller.get()] { c->refreshCatalogue(); });
    }

    /** Starts an install and waits until its download has begun. */
    void startDownload (const Product& p)
    {
        controller->install (p);
        // An ASSERT leaves only this helper: after a failed wait the calling test goes on with its
        // next line.
        ASSERT_TRUE (runMessageLoopUntil ([&] { return controller->getJob (p.id).status == TRANS ("Téléchargement"); }, 10000));
    }

    /** Cancels the product's job and returns how long it took to end, in milliseconds. */
    double cancelAndTime (const juce::String& id)
    {
        // The clock starts before the cancel, so a cancelJob() that blocked would show in the
        // result too. If the job does not end, the expectation fails and the time waited is still
        // returned.
        const auto start = millisecondsNow();
        controller->cancelJob (id);
        EXPECT_TRUE (runMessageLoopUntil ([&] { return ! controller->getJob (id).running; }, 5000));
        return millisecondsNow() - start;
    }
};

TEST_F (NetworkFaultTest, BrokenApiAnswersAreNeverTakenForGoodOnes)
{
    struct Case
    {
        const char* name;
        juce::var fault;
        // "network" is expected where the exchange ended early, "invalid_data" where bytes kept
        // coming or arrived whole but the content was refused.
        const char* error;
    };

    const Case cases[] = {
        { "body shorter than its Content-Length", fault ({ { "short_body", true } }),     "network"      },
        { "endless body",                         fault ({ { "endless", true } }),        "invalid_data" },
        { "47,600 levels of nesting",             fault ({ { "deep_nesting", 47600 } }),  "invalid_data" },
        { "300,000 members",                      fault ({ { "many_members", 300000 } }), "invalid_data" },
    };

    // Signed out, this endpoint is refused with a 401, so the client needs a session before the
    // faults mean anything.
    ApiClient api (server.baseUrl());
    ASSERT_TRUE (api.login (DevApiServer::demoEmail, DevApiServer::demoPassword).succeeded());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        server.injectFault ("/v1/products", 1, c.fault);
        const auto start = millisecondsNow();
        const auto response = api.getJson ("/v1/products?lang=fr");
        // Headers had arrived in these cases, yet the status must be 0: a caller that looks at
        // nothing but the status cannot take the answer for a good one either.
        EXPECT_EQ (response.status, 0);
        EXPECT_FALSE (response.succeeded());
        EXPECT_EQ (response.error, c.error);
        // The endless body has no end of its own, so staying under the limit shows that the client
        // gives up reading by itself.
        EXPECT_LT (millisecondsNow() - start, stretched (10000));
    }

    // A 401 that nests too deep, before any sign-in, is parsed as safely.
    server.injectFault ("/v1/auth/login", 1, fault ({
                                                 { "deep_nesting", 47600 },
                                                 { "status",       0     }
    }));
    EXPECT_EQ (ApiClient (server.baseUrl()).login ("nobody@example.test", "wrong password").error, "invalid_data");
}

TEST_F (NetworkFaultTest, BrokenCatalogueAnswerKeepsTheListTheNewsAndTheCache)
{
    // What the fixture loaded is the reference for both loops. The two asserts below keep the size
    // comparisons from passing on lists that were empty from the start.
    const auto cache = controller->getCacheFile();
    const auto cacheBefore = cache.loadFileAsString();
    const auto productCount = controller->getProducts().size();
    const auto newsCount = controller->getNews().size();
    ASSERT_GT (productCount, 0);
    ASSERT_GT (newsCount, 0);

    // The half body with a matching length is complete as far as HTTP can tell, so only reading
    // the JSON can expose it.
    const std::pair<const char*, juce::var> cases[] = {
        { "short body",                       fault ({ { "short_body", true } })     },
        { "half body with a matching length", fault ({ { "truncate", true } })       },
        { "deep nesting",                     fault ({ { "deep_nesting", 100000 } }) },
        { "endless body",                     fault ({ { "endless", true } })        },
    };

    for (const auto& [name, f] : cases)
    {
        SCOPED_TRACE (name);
        server.injectFault ("/v1/products", 1, f);
        queueRefresh();
        ASSERT_TRUE (waitUntilIdle());
        EXPECT_TRUE (controller->isOffline());
        EXPECT_EQ (controller->getProducts().size(), productCount);
        // A new Controller fills its list from this file, so a broken answer written here would
        // come back at the next start.
        EXPECT_EQ (cache.loadFileAsString(), cacheBefore);
    }

    // The news is requested after the catalogue. Here the catalogue answer is good again and must
    // clear the offline state left by the first loop, while a broken news answer alone neither
    // sets it nor empties the list.
    for (const auto& [name, f] : cases)
    {
        SCOPED_TRACE (juce::String ("news: ") + name);
        server.injectFault ("/v1/news", 1, f);
        queueRefresh();
        ASSERT_TRUE (waitUntilIdle());
        EXPECT_FALSE (controller->isOffline());
        EXPECT_EQ (controller->getNews().size(), newsCount);
    }
}

TEST_F (NetworkFaultTest, ZeroCharacterInEveryFieldStillLoadsTheCatalogue)
{
    const auto cache = controller->getCacheFile();
    const auto cacheBefore = cache.loadFileAsString();
    // Makes sure that the cache holds a real catalogue; two empty texts would also compare equal
    // at the end.
    ASSERT_TRUE (cacheBefore.contains ("Vardune"));

    server.injectFault ("/v1/products", 1, fault ({
                                               { "nul_in_field", true }
    }));
    queueRefresh();
    ASSERT_TRUE (waitUntilIdle());

    // A failed catalogue skips the news, so a news request in last place shows that this one was
    // accepted. Without the check, a refused answer would pass the cache comparison below just as
    // well, since it leaves the file alone.
    EXPECT_EQ (server.requests().getLast()["path"].toString(), "/v1/news") << "the catalogue was read, then the news";
    EXPECT_FALSE (controller->isOffline());
    EXPECT_EQ (cache.loadFileAsString(), cacheBefore) << "every field as without the zero characters";
}

TEST_F (NetworkFaultTest, RenewalFinishingAfterSignOutIsDropped)
{
    ApiClient api (server.baseUrl());
    ASSERT_TRUE (api.login (DevApiServer::demoEmail, DevApiServer::demoPassword).succeeded());
    // The stall must outlast the short way from waitForRequest() to clearTokens(), but also end by
    // itself, as nothing stops this client and join() waits for it.
    server.injectFault ("/v1/auth/refresh", 1, fault ({
                                                   { "stall_ms", stretched (1500) }
    }));

    // Starts as true so that the false expected below can only come from refreshTokens().
    bool renewed = true;
    std::thread renewal ([&] { renewed = api.refreshTokens(); });
    // Without this wait clearTokens() could run before the renewal has sent anything. It is an
    // EXPECT because an ASSERT would return with the thread unjoined, and destroying a joinable
    // std::thread ends the program.
    EXPECT_TRUE (server.waitForRequest ("/v1/auth/refresh"));
    api.clearTokens(); // "Se déconnecter" while the renewal waits for its answer
    renewal.join();

    EXPECT_FALSE (renewed);
    EXPECT_FALSE (api.hasAccessToken());
    EXPECT_TRUE (api.getRefreshToken().isEmpty());

    // With the log emptied, the size of 1 covers just the next call: it also shows that a
    // signed-out client does not try a renewal after the refusal.
    server.control ("DELETE", "/dev/requests");
    api.getJson ("/v1/products?lang=fr");
    ASSERT_EQ (server.requests().size(), 1);
    EXPECT_EQ (server.requests().getFirst()["authorization"].toString(), "none");
}

TEST_F (NetworkFaultTest, StalledExchangesEndAtOnceWhenStopped)
{
    const std::pair<const char*, juce::var> cases[] = {
        { "nothing after the connection",   fault ({ { "stall_ms", 60000 } })      },
        { "headers and half the body",      fault ({ { "stall_body_ms", 60000 } }) },
        { "a long delay before the answer", fault ({ { "delay_ms", 60000 } })      },
    };

    for (const auto& [name, f] : cases)
    {
        SCOPED_TRACE (name);
        // A client stays stopped after stop(), so each case needs its own.
        ApiClient api (server.baseUrl());
        server.injectFault ("/v1/news", 1, f);
        ApiResponse response;
        // Neither a failure's 0 nor an HTTP status, so the 0 expected later must have been written
        // by the request thread. That thread fills the response, and the test reads it only after
        // join().
        response.status = -1;
        std::thread request ([&] { response = api.getJson ("/v1/news"); });
        // stop() has to meet an exchange that is under way, not one that has yet to begin.
        EXPECT_TRUE (server.waitForRequest ("/v1/news", f.hasProperty ("stall_body_ms")));

        const auto start = millisecondsNow();
        api.stop();
        request.join();
        EXPECT_LT (millisecondsNow() - start, stretched (1200));
        EXPECT_EQ (response.status, 0);
        EXPECT_EQ (response.error, "network");

        // Stopped for good: later requests fail at once, without a connection.
        EXPECT_EQ (api.getJson ("/v1/news").error, "network");
        server.control ("POST", "/dev/reset");
    }
}

TEST_F (NetworkFaultTest, AnExchangeWithoutAByteForTheStallTimeFails)
{
    // Accepts whatever comes and keeps none of it, so the receiver gives no reason to end the
    // exchange and the stall time is left as the only one.
    struct Collector : HttpReceiver
    {
        bool begin (int, juce::int64, const juce::String&) override { return true; }
        bool receive (const void*, size_t) override { return true; }
    } collector;

    server.injectFault ("/v1/news", 1, fault ({
                                           { "stall_body_ms", 60000 }
    }));
    HttpRequest request;
    request.url = server.baseUrl() + "/v1/news";
    request.stallTimeoutSeconds = 2;

    // curl averages the speed over its last five seconds, so the burst before the stall
    // counts for a while: a stall time of 2 s ends the exchange within about 8 s.
    const auto start = millisecondsNow();
    const auto result = performHttp (request, collector);
    EXPECT_EQ (result.outcome, HttpOutcome::failed);
    // 12 s leaves room above the 8 s worked out before the call and is still far below the 60 s
    // that the server stalls.
    EXPECT_LT (millisecondsNow() - start, stretched (12000));
}

TEST_F (NetworkFaultTest, EndlessArchiveStopsAtTheAnnouncedSize)
{
    const auto vardune = product ("vardune");
    server.injectFault ("/files/", 1, fault ({
                                          { "endless", true }
    }));
    controller->install (vardune);
    ASSERT_TRUE (waitUntilIdle());

    const auto job = controller->getJob ("vardune");
    // The body never ends, so the job can get this far only by cutting the read itself. The bytes
    // it has then fail the checksum, which is why this text is expected and not one about the
    // connection.
    EXPECT_EQ (job.message, TRANS ("Le fichier est corrompu (somme de contrôle différente). Rien n'a été installé."));
    // Bytes that failed the check must not stay behind, or a later install would try to continue
    // from them.
    EXPECT_TRUE (downloadLeftovers().isEmpty()) << downloadLeftovers().joinIntoString (", ");
    EXPECT_TRUE (controller->getInstalledVersion ("vardune").isEmpty());
}

TEST_F (NetworkFaultTest, CancelEndsAStalledDownloadInEveryPhase)
{
    // One stall comes before the headers and one in the middle of the body, so the cancel is tried
    // both with nothing received and with part of the archive on disk.
    const std::pair<const char*, juce::var> cases[] = {
        { "connected, no headers",          fault ({ { "stall_ms", 60000 } })      },
        { "half the archive, then nothing", fault ({ { "stall_body_ms", 60000 } }) },
    };

    const auto vardune = product ("vardune");

    for (const auto& [name, f] : cases)
    {
        SCOPED_TRACE (name);
        server.injectFault ("/files/", 1, f);
        startDownload (vardune);
        // The status that startDownload() waits for does not tell how far the exchange has come;
        // the server does.
        EXPECT_TRUE (server.waitForRequest ("/files/", f.hasProperty ("stall_body_ms")));

        EXPECT_LT (cancelAndTime ("vardune"), stretched (1200));
        EXPECT_EQ (controller->getJob ("vardune").message, TRANS ("Annulé."));
        // A cancel throws the partial file away, whereas a shutdown keeps it for the next start.
        EXPECT_TRUE (downloadLeftovers().isEmpty()) << downloadLeftovers().joinIntoString (", ");
        // The next case installs the same product again, so the work of this one has to be over
        // first.
        ASSERT_TRUE (waitUntilIdle());
    }
}

TEST_F (NetworkFaultTest, DownloadCutShortResumesWithARangeRequest)
{
    // Half the archive, then the connection closes: the job tries again by itself and asks
    // only for the rest.
    const auto vardune = product ("vardune");
    // The size is asked of the server directly, outside the hub. The log is emptied afterwards so
    // that this request stays out of the ranges checked at the end.
    const auto size = static_cast<juce::int64> (server.request ("GET", "/v1/download/vardune/" + platformTag(), {}, server.signIn())["size"]);
    // With a size of 1, half would be 0 bytes and there would be nothing to continue.
    ASSERT_GT (size, 1);
    server.control ("DELETE", "/dev/requests");
    server.injectFault ("/files/", 1, fault ({
                                          { "short_body", true }
    }));
    controller->install (vardune);
    ASSERT_TRUE (waitUntilIdle());
    EXPECT_EQ (controller->getJob ("vardune").message, "");
    EXPECT_EQ (controller->getInstalledVersion ("vardune"), vardune.version);
    EXPECT_TRUE (downloadLeftovers().isEmpty()) << downloadLeftovers().joinIntoString (", ");
    // The first request carries no range. For an archive of 1001 bytes, size / 2 is 500: bytes 0
    // to 499 are on disk and the second request asks for "bytes=500-".
    EXPECT_EQ (archiveRanges(), juce::StringArray ("", "bytes=" + juce::String (size / 2) + "-"));
}

TEST_F (NetworkFaultTest, PartOfAnotherFileIsFetchedAgainFromZero)
{
    // A ".part" whose bytes are not the start of the archive: the continued file cannot
    // verify, so it is fetched once more from the first byte.
    const auto vardune = product ("vardune");
    folders.downloadFolder.createDirectory();
    // The name must be the one the hub gives its own partial file for this version, or the text
    // would be ignored. No size file is put beside it, and the hub is still expected to continue
    // from it.
    const auto stale = folders.downloadFolder.getChildFile ("vardune-" + vardune.version + ".part");
    ASSERT_TRUE (stale.replaceWithText ("not the archive"));

    server.control ("DELETE", "/dev/requests");
    controller->install (vardune);
    ASSERT_TRUE (waitUntilIdle());
    EXPECT_EQ (controller->getJob ("vardune").message, "");
    EXPECT_EQ (controller->getInstalledVersion ("vardune"), vardune.version);
    EXPECT_TRUE (downloadLeftovers().isEmpty()) << downloadLeftovers().joinIntoString (", ");

    const auto ranges = archiveRanges();
    EXPECT_EQ (ranges, juce::StringArray ("bytes=15-", "")); // the 15 bytes on disk, then the whole file
}

TEST_F (NetworkFaultTest, StalledDownloadsNeverHoldUpTheCatalogue)
{
    // Three stalled downloads took every pool thread: the catalogue, the news and a sign-in
    // waited behind them until the stall limit. Jobs now have a pool of their own.
    server.injectFault ("/files/", 3, fault ({
                                          { "stall_body_ms", 60000 }
    }));

    for (const auto* id : { "vardune", "sorel-verb", "orlune" })
        startDownload (product (id));

    // Empties the log so that the count of 1 below can only come from the refresh queued next.
    server.control ("DELETE", "/dev/requests");
    const auto start = millisecondsNow();
    queueRefresh();
    // The news comes last in a refresh, so its request shows that the catalogue got through as
    // well.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return server.countRequests ("GET", "/v1/news") == 1; }, 10000))
        << "the catalogue and the news came while the downloads stalled";
    EXPECT_LT (millisecondsNow() - start, stretched (10000));

    for (const auto* id : { "vardune", "sorel-verb", "orlune" })
    {
        // Had the downloads ended by now, the quick refresh would have proved nothing about
        // stalled ones.
        EXPECT_TRUE (controller->getJob (id).running) << id;
        controller->cancelJob (id);
    }

    EXPECT_TRUE (waitUntilIdle (5000));
}

TEST_F (NetworkFaultTest, ShutdownDuringStalledWorkTakesUnderTwoSeconds)
{
    server.injectFault ("/files/", 1, fault ({
                                          { "stall_body_ms", 60000 }
    }));
    startDownload (product ("vardune"));

    server.injectFault ("/v1/products", 1, fault ({
                                               { "stall_ms", 60000 }
    }));
    queueRefresh();
    server.injectFault ("/v1/auth/login", 1, fault ({
                                                 { "delay_ms", 60000 }
    }));
    controller->signIn (DevApiServer::demoEmail, DevApiServer::demoPassword);
    queueRefresh(); // queued behind the other two
    // All three requests must have reached the server before the clock starts, or the shutdown
    // might find work that has not begun and is easier to end.
    EXPECT_TRUE (server.waitForRequest ("/files/", true));
    EXPECT_TRUE (server.waitForRequest ("/v1/products"));
    EXPECT_TRUE (server.waitForRequest ("/v1/auth/login"));

    const auto start = millisecondsNow();
    // Tasks from queueRefresh() hold a plain pointer to this Controller, so its destructor has to
    // be done with them before it returns. That wait is what the limit measures.
    controller.reset();
    EXPECT_LT (millisecondsNow() - start, stretched (2000));

    // Only the download cut by the shutdown is left: what arrived, for the next start to
    // continue, and the size announced for it.
    const auto left = downloadLeftovers();
    // An entry reads as a file name and a number in brackets. ".part (" therefore cannot match the
    // ".part.size (" entry, and ruling out "(0)" means that some bytes were kept.
    ASSERT_EQ (left.size(), 2) << left.joinIntoString (", ");
    EXPECT_TRUE (left[0].startsWith ("vardune-") && left[0].contains (".part (") && ! left[0].contains ("(0)")) << left[0];
    EXPECT_TRUE (left[1].startsWith ("vardune-") && left[1].contains (".part.size (")) << left[1];
}

} // namespace pellory
