/*
 * Drives a signed-in Controller against the local API server and checks when it asks for the
 * catalogue and news again, and what it makes of the answer. The evidence is the server's request
 * log, which the tests empty just before the action they measure, and the product the controller
 * then shows. The duration fields reach a controller only while it is being set up, so a test sets
 * them first, and tests with several cases drop the controller and run the set-up again for each.
 * One test without a fixture checks the parsing of waiting times and HTTP dates by itself.
 */
#include "controller/Controller.h"
#include "net/HttpDate.h"
#include "support/HubSettings.h"
#include "support/MessageLoop.h"
#include "support/SignedInServerTest.h"
#include <cstdlib>

namespace pellory
{
// The catalogue and news fetched again while the hub is open, against the local API server:
// a version published meanwhile, answers that say nothing changed, a server that asks to wait.
class ServerRefreshTest : public SignedInServerTest
{
protected:
    // Copies the fields below into the settings of the controller about to be built. Changing a
    // field later does not reach a controller that already exists.
    void adjustSettings (ControllerSettings& s) override
    {
        s.refreshPeriodMs = refreshPeriodMs;
        s.awayRefreshMs = awayRefreshMs;
        s.catalogueMaxAgeMs = catalogueMaxAgeMs;
    }

    // An hour each, far longer than a test runs, so that no timer, return of focus or ageing
    // catalogue causes a fetch unless a test lowers the field concerned.
    int refreshPeriodMs = 60 * 60 * 1000, awayRefreshMs = 60 * 60 * 1000, catalogueMaxAgeMs = 60 * 60 * 1000;

    /** The statuses the server gave to catalogue requests, oldest first. */
    juce::StringArray catalogueStatuses()
    {
        juce::StringArray statuses;

        // Matches on the path alone. The statuses are kept as text, so callers compare them with
        // "304" and not with a number.
        for (const auto& r : server.requests())
            if (r["path"].toString() == "/v1/products")
                statuses.add (r["status"].toString());

        return statuses;
    }

    // Moves the server ahead of the catalogue the controller holds. The ASSERT leaves only this
    // helper: after a refused publish the failure is recorded, but the calling test runs on.
    void publish (const juce::String& id, const juce::String& version)
    {
        int status = 0;
        server.control ("POST", "/dev/publish", juce::JSON::parse ("{\"id\":\"" + id + "\",\"version\":\"" + version + "\"}"), &status);
        ASSERT_EQ (status, 200);
    }
};

class PeriodicRefreshTest : public ServerRefreshTest
{
protected:
    void SetUp() override
    {
        // Has to come before the base set-up, which builds the controller with the period it finds
        // here.
        refreshPeriodMs = 200;
        ServerRefreshTest::SetUp();
    }
};

TEST_F (PeriodicRefreshTest, UnchangedAnswersAre304AndAPublishedVersionComesWithTheNext)
{
    const auto generation = controller->getCatalogueGeneration();
    server.control ("DELETE", "/dev/requests");

    // With a period of 200 ms two answers normally take well under a second; the 15 seconds are
    // only the limit for a slow machine.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return catalogueStatuses().size() >= 2; }, 15000));
    EXPECT_EQ (catalogueStatuses()[0], "304") << catalogueStatuses().joinIntoString (", ");
    // A fetch may be between its two requests as the log is emptied or read: one either way.
    const auto fetches = catalogueStatuses().size();
    // The two counts come from separate reads of a log that keeps growing. With 2 catalogue
    // requests, 1, 2 or 3 news requests pass.
    EXPECT_LE (std::abs (server.countRequests ("GET", "/v1/news") - fetches), 1) << "the news comes with each";
    EXPECT_EQ (controller->getCatalogueGeneration(), generation) << "a 304 keeps the catalogue as it is";
    EXPECT_FALSE (controller->isOffline());

    publish ("vardune", "1.5.0");
    // Nothing here asks for a fetch, so the new version can only arrive with the periodic one.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return product ("vardune").version == "1.5.0"; }, 15000));
    EXPECT_EQ (controller->getInstallState (product ("vardune")), InstallState::notInstalled);
    // The log still holds the earlier 304 answers, hence contains: somewhere after them the
    // changed catalogue came with a full answer.
    EXPECT_TRUE (catalogueStatuses().contains ("200"));
}

TEST_F (ServerRefreshTest, KeyFocusAndClickFetchAgainAtOnce)
{
    struct Case
    {
        const char* name;
        int awayMs; // settings' time away that counts
        std::function<void (Controller&)> act;
        bool fetches;
    };

    // A limit of 0 lets any time away count, while an hour makes the same loss and return of focus
    // too short. The last row also has 0 but never loses focus, which shows that gaining it is not
    // enough by itself.
    const Case cases[] = {
        { "F5 or Ctrl+R",                   60 * 60 * 1000, [] (Controller& c) { c.refreshNow(); },              true  },
        { "focus back after the time away", 0,              [] (Controller& c) { c.windowFocusChanged (false); c.windowFocusChanged (true); },                              true  },
        { "focus back sooner",              60 * 60 * 1000, [] (Controller& c) { c.windowFocusChanged (false); c.windowFocusChanged (true); },                              false },
        { "focus gained with no time away", 0,              [] (Controller& c) { c.windowFocusChanged (true); }, false },
    };

    // Gives the rows 2.0.1 to 2.0.4, so each one publishes a version no earlier row has shown.
    int version = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        awayRefreshMs = c.awayMs;
        controller.reset();
        SignedInServerTest::SetUp();
        // The fetches of the sign-in must be over before the publish. Otherwise they could bring
        // the new version in, and the rows that expect no fetch would fail.
        ASSERT_TRUE (waitUntilIdle());

        const auto published = "2.0." + juce::String (++version);
        publish ("vardune", published);
        server.control ("DELETE", "/dev/requests");

        c.act (*controller);
        // Read before the message loop runs again, so the action itself must have queued the work.
        EXPECT_EQ (controller->getBusyCount() > 0, c.fetches) << "queued at once, or not at all";
        ASSERT_TRUE (waitUntilIdle());
        EXPECT_EQ (server.countRequests ("GET", "/v1/products"), c.fetches ? 1 : 0);
        // Compares two truths: rows without a fetch must still show the old version.
        EXPECT_EQ (product ("vardune").version == published, c.fetches);
    }
}

TEST_F (ServerRefreshTest, RetryAfterHoldsEveryFetchBackWithinAnHour)
{
    struct Case
    {
        const char* name;
        int status;
        juce::String retryAfter;
        int expectedSeconds;
    };

    // Taken once for all rows, so a date row is slightly older than its name says when its turn
    // comes. The tolerance of 5 seconds below absorbs that.
    const auto now = juce::Time::currentTimeMillis() / 1000;
    // The last two rows ask for a day and for 900 days; both are cut to 3600 seconds.
    const Case cases[] = {
        { "429, seconds",          429, "120",                              120  },
        { "503, HTTP date",        503, formatHttpDate (now + 600),         600  },
        { "503, far too long",     503, "86400",                            3600 },
        { "429, date years ahead", 429, formatHttpDate (now + 86400 * 900), 3600 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        controller.reset();
        SignedInServerTest::SetUp();
        ASSERT_TRUE (waitUntilIdle());

        // The fault answers one request only. A further call would get a normal answer and appear
        // in the log, so the silence checked below comes from the controller.
        server.injectFault ("/v1/products", 1, juce::JSON::parse ("{\"status\":" + juce::String (c.status) + ",\"retry_after\":\"" + c.retryAfter + "\"}"));
        controller->refreshNow();
        ASSERT_TRUE (waitUntilIdle());
        EXPECT_TRUE (controller->isOffline());

        // The end of the wait is a clock time in milliseconds; what is left of it is compared in
        // seconds.
        const auto waitSeconds = (double) (controller->getApi().getQuietUntil() - juce::Time::currentTimeMillis()) / 1000.0;
        EXPECT_NEAR (waitSeconds, c.expectedSeconds, 5.0);

        // Neither the key, the offline retry nor an install's freshness check calls meanwhile.
        server.control ("DELETE", "/dev/requests");
        controller->refreshNow();
        EXPECT_EQ (controller->getBusyCount(), 0);
        // Gives a fetch that was merely delayed the chance to show up in the log.
        runMessageLoopFor (50);
        EXPECT_EQ (server.countRequests ("GET", "/v1/products"), 0);
    }
}

TEST (RetryAfter, SecondsOrDateWithinAnHourAndNothingElse)
{
    // A fixed clock makes the date rows exact, with no tolerance.
    const juce::int64 now = 1'700'000'000;
    // Numbers and dates end up between 0 and 3600: 3601 and a value too big for 32 bits both give
    // 3600, and a date 90 seconds past gives 0. A minus sign, a fraction, a word, a zone other
    // than GMT, an unknown month or an empty text gives no value at all, which is not the same as
    // a wait of 0.
    const struct
    {
        juce::String value;
        std::optional<int> seconds;
    } cases[] = {
        { "0",                             0            },
        { " 45 ",                          45           },
        { "3600",                          3600         },
        { "3601",                          3600         },
        { "99999999999",                   3600         },
        { formatHttpDate (now + 90),       90           },
        { formatHttpDate (now - 90),       0            },
        { "Tue, 14 Nov 2023 22:13:20 GMT", 0            }, // exactly now
        { "-5",                            std::nullopt },
        { "1.5",                           std::nullopt },
        { "soon",                          std::nullopt },
        { "Tue, 14 Nov 2023 22:13:20 CET", std::nullopt },
        { "Tue, 31 Foo 2023 22:13:20 GMT", std::nullopt },
        { "",                              std::nullopt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        EXPECT_EQ (retryAfterSeconds (c.value, now), c.seconds);
    }

    EXPECT_EQ (formatHttpDate (0), "Thu, 01 Jan 1970 00:00:00 GMT");
    // A leap day in a century year, which exists only because 2000 is divisible by 400.
    EXPECT_EQ (formatHttpDate (951782400), "Tue, 29 Feb 2000 00:00:00 GMT");
    // The value is above 2147483647, so the round trip fails if either direction goes through a
    // signed 32-bit number.
    EXPECT_EQ (parseHttpDate (formatHttpDate (4102444799)), 4102444799) << "the last second of 2099";
}

// Installing after the server published a newer version: the record, the card and the files
// agree on the version the download was asked for.
TEST_F (ServerRefreshTest, InstallRecordsTheVersionTheServerHandsOut)
{
    struct Case
    {
        const char* name;
        int maxAgeMs;
    };

    // With an age limit of 0 any catalogue is too old and installing fetches it again. With an
    // hour the old one stays in use, and the newer version is learnt from the download's
    // descriptor.
    const Case cases[] = {
        { "catalogue older than allowed: fetched again first",       0              },
        { "catalogue still fresh: the descriptor names the version", 60 * 60 * 1000 },
    };

    int n = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        catalogueMaxAgeMs = c.maxAgeMs;
        controller.reset();
        SignedInServerTest::SetUp();
        ASSERT_TRUE (waitUntilIdle());

        const auto id = juce::String ("vardune");
        // A copy taken before the publish, so the install is asked for with the old version, as
        // from a card drawn earlier.
        const auto shown = product (id);
        const auto published = "3.0." + juce::String (++n);
        publish (id, published);

        controller->install (shown);
        ASSERT_TRUE (waitUntilIdle());
        EXPECT_EQ (controller->getJob (id).message, "");

        EXPECT_EQ (controller->getInstalledVersion (id), published) << "the record";
        EXPECT_EQ (product (id).version, published) << "the catalogue shown";
        EXPECT_EQ (controller->getInstallState (product (id)), InstallState::installed) << "the card: no update offered";
        // The space after the version keeps 3.0.1 from matching a file that says 3.0.10.
        EXPECT_TRUE (folders.vst3Folder.getChildFile ("Vardune.vst3/Contents/Resources/VERSION.txt").loadFileAsString().startsWith (id + " " + published + " "))
            << "the files";

        // The next start reads what this one recorded, on the catalogue it cached.
        auto settings = sandboxSettings (disk, server);
        // This controller neither signs in nor restores a session, so its answer rests on what is
        // on disk.
        const Controller restarted (settings);
        EXPECT_EQ (restarted.getInstallState (product (id)), InstallState::installed);

        // Leaves nothing installed for the next row, which has to record its own version.
        ASSERT_EQ (controller->getInstaller().uninstall (id), Outcome::done());
    }
}

} // namespace pellory
