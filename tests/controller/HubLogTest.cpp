/*
 * Produces failures on purpose and then reads the hub's log file to see what was written and what
 * was kept out. Two tests run a signed-in Controller against the local API server with injected
 * faults; the others write to a HubLog directly to check its size limits and its handling of
 * special characters. Where a fault is involved, the Controller lives in an inner block, so it has
 * closed before the file is read.
 */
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
        // Pumps the loop until no task is queued or running, for at most 20 seconds. Each step
        // below waits on it, so a fault is used by the request it was meant for.
        const auto idle = [&hub] { return runMessageLoopUntil ([&hub] { return hub.getBusyCount() == 0; }, 20000); };

        // Gives the 401 line expected below, and puts a wrong password into play that must not be
        // logged either.
        hub.signIn (DevApiServer::demoEmail, "not the password");
        ASSERT_TRUE (idle());
        // The fault holds for one catalogue request. The sign-in itself still succeeds, and the
        // refresh further down can fill the product list.
        server.injectFault ("/v1/products", 1, makeJsonObject ({
                                                   { "status", 503 }
        }));
        hub.signIn (DevApiServer::demoEmail, DevApiServer::demoPassword);
        ASSERT_TRUE (idle());
        ASSERT_TRUE (hub.isSignedIn());
        // Copied while the session is open, so that the log can be searched for it after the
        // sign-out.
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

    // With an empty token the search below would look for nothing.
    ASSERT_NE (refreshToken, "");

    // Case is ignored so that no other spelling slips through. "Bearer" would show that a whole
    // authorization header had been written.
    for (const auto& secret : { juce::String (DevApiServer::demoPassword), juce::String ("not the password"),
                                juce::String (DevApiServer::demoEmail), refreshToken, juce::String ("Bearer") })
        EXPECT_FALSE (text.containsIgnoreCase (secret)) << secret;
}

TEST_F (HubLogTest, StaysSmallAcrossAndWithinRuns)
{
    const auto file = sandbox.root().getChildFile ("pellory.log");
    // 999 characters plus a line end make 1000 bytes, so the 1024 lines of the earlier run come to
    // 1,024,000 bytes.
    const juce::String line (juce::String::repeatedString ("x", 999));

    {
        juce::String earlier;

        for (int i = 0; i < 1024; ++i)
            earlier << line << "\n";

        ASSERT_TRUE (file.replaceWithText (earlier));
    }

    HubLog log (file);
    EXPECT_LE (file.getSize(), HubLog::keptFromEarlierRuns + 1024) << "an earlier run's log is cut to its newest part";
    // Taken after the constructor has cut the old text, so that the limit of this run is measured
    // from what was kept.
    const auto atStart = file.getSize();

    // 3072 messages of 999 characters are about 3 MB before line ends. The lower bound shows that
    // the log did take a good part of them, the upper one that it stopped, with 64 KiB of
    // tolerance.
    for (int i = 0; i < 3 * 1024; ++i)
        log.logMessage (line);

    EXPECT_GT (file.getSize(), atStart + HubLog::maxBytesPerRun / 2);
    EXPECT_LE (file.getSize(), atStart + HubLog::maxBytesPerRun + 64 * 1024) << "one run writes at most its share";
}

TEST_F (HubLogTest, NoTextCanForgeALineOrTurnOneRound)
{
    struct Case
    {
        const char* name;
        const char* text; // UTF-8
        const char* written;
    };

    // Some literals are split in two because a hex escape takes in every hex digit that follows:
    // "\x85b" would be read as one escape, whereas "\x85" "b" is the byte and then the letter.
    const Case cases[] = {
        { "CR LF",                   "a\r\n2026-01-01T00:00:00 job x: Termin\xc3\xa9",           "a\\u000d\\u000a2026-01-01T00:00:00 job x: Termin\xc3\xa9" },
        { "bell, escape, delete",    "\a\x1b[2J\x7f",                                            "\\u0007\\u001b[2J\\u007f"                                 },
        { "C1 next line",            "a\xc2\x85"
                          "b",
         "a\\u0085b"                                                                                                                                        },
        { "right-to-left override",  "gpj.\xe2\x80\xae"
                                    "exe",
         "gpj.\\u202eexe"                                                                                                                                   },
        { "isolates and marks",      "\xe2\x81\xa6\xe2\x81\xa9\xe2\x80\x8e\xe2\x80\x8f\xd8\x9c", "\\u2066\\u2069\\u200e\\u200f\\u061c"                      },
        { "line separator",          "a\xe2\x80\xa8"
                            "b",
         "a\\u2028b"                                                                                                                                        },
        { "accents and quotes stay", "\xc2\xab Vardune \xc2\xbb \xe2\x80\x94 \xc3\xa9",          "\xc2\xab Vardune \xc2\xbb \xe2\x80\x94 \xc3\xa9"          },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = sandbox.root().getChildFile (juce::String ("log-") + c.name + ".log");

        {
            HubLog log (file);
            log.logMessage ("job x: " + juce::String::fromUTF8 (c.text));
        }

        juce::StringArray lines;
        lines.addLines (file.loadFileAsString());
        lines.removeEmptyStrings();
        ASSERT_FALSE (lines.isEmpty());
        // The message is the last thing logged, so the last line is the one to look at; its start
        // is left open for what the log puts before a message.
        EXPECT_TRUE (lines[lines.size() - 1].endsWith ("job x: " + juce::String::fromUTF8 (c.written))) << lines[lines.size() - 1];
        // The text after the line break must not stand as an entry of its own.
        EXPECT_EQ (lines.indexOf ("2026-01-01T00:00:00 job x: " + juce::String::fromUTF8 ("Termin\xc3\xa9")), -1);
    }
}

TEST_F (HubLogTest, CatalogueAnswersThatCannotBeReadAreLoggedWithTheirReason)
{
    DevApiServer server;
    ASSERT_TRUE (server.isRunning());
    const auto disk = sandbox.root().getChildFile ("disk");
    const auto logFile = disk.getChildFile ("Hub/pellory.log");

    struct Case
    {
        const char* name;
        juce::var fault;
        const char* logged;
    };

    // The first and third rows differ in what arrives. With "truncate" the answer is complete with
    // status 200 but its JSON stops halfway; with "short_body" the body ends too early and counts
    // as a network failure. Nesting of 100,000 levels is reported as invalid_data rather than
    // parsed.
    const Case cases[] = {
        { "half a body", makeJsonObject ({ { "truncate", true } }),       "catalogue not read: status 200, the body is not JSON" },
        { "refused",     makeJsonObject ({ { "status", 503 } }),          "catalogue not read: status 503"                       },
        { "cut short",   makeJsonObject ({ { "short_body", true } }),     "catalogue not read: no answer (network)"              },
        { "too deep",    makeJsonObject ({ { "deep_nesting", 100000 } }), "catalogue not read: no answer (invalid_data)"         },
    };

    {
        auto settings = sandboxSettings (disk, server);
        settings.logFile = logFile;
        Controller hub (settings);
        const auto idle = [&hub] { return runMessageLoopUntil ([&hub] { return hub.getBusyCount() == 0; }, 20000); };
        hub.signIn (DevApiServer::demoEmail, DevApiServer::demoPassword);
        ASSERT_TRUE (idle());
        // The session starts online, so the offline state seen below comes from the faults.
        ASSERT_FALSE (hub.isOffline());

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            server.injectFault ("/v1/products", 1, c.fault);
            // The refresh runs as a pool task, which the busy count covers, so idle() waits for
            // it.
            hub.runAsync ([&hub] { hub.refreshCatalogue(); });
            ASSERT_TRUE (idle());
            EXPECT_TRUE (hub.isOffline());
        }
    }

    const auto text = logFile.loadFileAsString();

    for (const auto& c : cases)
        EXPECT_TRUE (text.contains (c.logged)) << c.name << "\n"
                                               << text;

    EXPECT_FALSE (text.contains ("\"products\"")) << "never the body";
}

} // namespace pellory
