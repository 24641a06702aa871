/*
 * Drives the hub against a local development server, or writes to the log directly, and then reads
 * the log file back as text. The server tests inject a fault for one request, let the hub run
 * until its busy count is zero, and destroy the hub before reading what it logged. The direct
 * tests check how large the file may grow and how control and direction characters are written.
 * The tests look both for texts that must be present, such as the cause of a failure, and for
 * texts that must be absent, such as passwords, tokens and forged lines.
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
        // The inner scope destroys the hub before the file is read, so anything it writes on
        // shutdown is checked as well.
        auto settings = sandboxSettings (disk, server);
        settings.logFile = logFile;
        settings.revealFile = [] (const juce::File&) {};
        Controller hub (settings);
        // Work started by the hub finishes through the message loop, so the test has to pump it; a
        // false result means the limit ran out with work still pending.
        const auto idle = [&hub] { return runMessageLoopUntil ([&hub] { return hub.getBusyCount() == 0; }, 20000); };

        hub.signIn (DevApiServer::demoEmail, "not the password");
        ASSERT_TRUE (idle());
        // The fault lasts for one request only. Signing in loads the catalogue and uses it up, so
        // the refresh further down gets a real answer and leaves products to install.
        server.injectFault ("/v1/products", 1, makeJsonObject ({
                                                   { "status", 503 }
        }));
        hub.signIn (DevApiServer::demoEmail, DevApiServer::demoPassword);
        ASSERT_TRUE (idle());
        ASSERT_TRUE (hub.isSignedIn());
        // Taken while the session is open, because the test needs the real value to search for
        // after signing out.
        refreshToken = hub.getApi().getRefreshToken();
        // Called directly rather than through runAsync, so the products can be checked on the next
        // line without waiting.
        hub.refreshCatalogue();
        ASSERT_FALSE (hub.getProducts().isEmpty());

        // Cuts the download short so that the install ends as a failed job, which supplies the
        // "job " line expected below.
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

    // With an empty token the search below would say nothing about the real one.
    ASSERT_NE (refreshToken, "");

    // The word Bearer stands for a quoted authorization header: finding it would mean that request
    // headers reach the log. The search ignores case, so a secret written in another case is found
    // too.
    for (const auto& secret : { juce::String (DevApiServer::demoPassword), juce::String ("not the password"),
                                juce::String (DevApiServer::demoEmail), refreshToken, juce::String ("Bearer") })
        EXPECT_FALSE (text.containsIgnoreCase (secret)) << secret;
}

// Checks two separate limits: what is kept of an existing file when the log opens, and what one
// run may add to it.
TEST_F (HubLogTest, StaysSmallAcrossAndWithinRuns)
{
    const auto file = sandbox.root().getChildFile ("pellory.log");
    const juce::String line (juce::String::repeatedString ("x", 999));

    {
        juce::String earlier;

        // 1024 lines of about 1000 bytes make roughly 1 MB. The file must be larger than
        // keptFromEarlierRuns, or the cut would not be exercised.
        for (int i = 0; i < 1024; ++i)
            earlier << line << "\n";

        ASSERT_TRUE (file.replaceWithText (earlier));
    }

    // The size is checked before any message is logged, so the cut has to happen in the
    // constructor.
    HubLog log (file);
    EXPECT_LE (file.getSize(), HubLog::keptFromEarlierRuns + 1024) << "an earlier run's log is cut to its newest part";
    // The run's share is measured from here, so that the part kept from earlier runs does not
    // count against it.
    const auto atStart = file.getSize();

    // 3072 messages of 999 characters come to about 3 MB, which has to stay above maxBytesPerRun
    // for the upper bound to mean anything.
    for (int i = 0; i < 3 * 1024; ++i)
        log.logMessage (line);

    // The lower bound catches a log that stops far too early, the upper one a log that does not
    // stop; 64 KiB is allowed for the overrun.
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
        // A file for each case, so the last line read back cannot come from an earlier case.
        const auto file = sandbox.root().getChildFile (juce::String ("log-") + c.name + ".log");

        {
            HubLog log (file);
            log.logMessage ("job x: " + juce::String::fromUTF8 (c.text));
        }

        // addLines splits at CR and LF, so a break that was not escaped would show up here as an
        // additional line.
        juce::StringArray lines;
        lines.addLines (file.loadFileAsString());
        lines.removeEmptyStrings();
        ASSERT_FALSE (lines.isEmpty());
        // Only the end of the line is compared, which leaves room for whatever the log puts before
        // the message.
        EXPECT_TRUE (lines[lines.size() - 1].endsWith ("job x: " + juce::String::fromUTF8 (c.written))) << lines[lines.size() - 1];
        // Aimed at the CR LF case: had the break been written raw, the forged tail would be a
        // whole line of its own.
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

    // The first and third faults differ in how they end: a truncated body still arrives as status
    // 200 and fails as JSON, while a short body counts as no answer at all.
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
        // Shows that the hub is online before the first fault, so that going offline is the work
        // of the faults.
        ASSERT_FALSE (hub.isOffline());

        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            // Injected after signing in, which loads the catalogue itself and would otherwise use
            // up the fault.
            server.injectFault ("/v1/products", 1, c.fault);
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

TEST_F (HubLogTest, CataloguePathCannotForgeALogLine)
{
    // A catalogue whose install path carries a line break, a forged line and an override; the
    // ':' keeps it out of the server's archive, so the job ends with a text that names it.
    const auto data = sandbox.root().getChildFile ("data");
    // The server gets a private copy of its data folder, so the catalogue can be altered without
    // touching the source tree.
    ASSERT_TRUE (data.createDirectory());
    const auto source = juce::File (PELLORY_SOURCE_DIR).getChildFile ("dev-api/data");
    ASSERT_TRUE (source.getChildFile ("news.json").copyFileTo (data.getChildFile ("news.json")));
    auto catalogue = juce::JSON::parse (source.getChildFile ("catalogue.json"));
    const auto forged = juce::String ("2026-01-01T00:00:00.000Z job vardune: Termin") + juce::String::charToString (0xe9);
    const auto path = "Plugins/V:\r\n" + forged + juce::String::charToString (0x202e) + "tsv.vst3";

    // The parsed objects are shared by reference, so setting the property on an entry changes the
    // catalogue that is written out below.
    for (const auto& product : *catalogue["products"].getArray())
        if (product["id"] == "vardune")
            for (const auto& entry : *product["install"].getArray())
                entry.getDynamicObject()->setProperty ("path", path);

    ASSERT_TRUE (data.getChildFile ("catalogue.json").replaceWithText (juce::JSON::toString (catalogue)));

    DevApiServer server ({ "--data", data.getFullPathName() });
    ASSERT_TRUE (server.isRunning());
    const auto disk = sandbox.root().getChildFile ("disk");
    const auto logFile = disk.getChildFile ("Hub/pellory.log");

    {
        auto settings = sandboxSettings (disk, server);
        settings.logFile = logFile;
        settings.revealFile = [] (const juce::File&) {};
        Controller hub (settings);
        const auto idle = [&hub] { return runMessageLoopUntil ([&hub] { return hub.getBusyCount() == 0; }, 20000); };
        hub.signIn (DevApiServer::demoEmail, DevApiServer::demoPassword);
        ASSERT_TRUE (idle());

        Product vardune;

        for (const auto& p : hub.getProducts())
            if (p.id == "vardune")
                vardune = p;

        ASSERT_EQ (vardune.install.size(), 1);
        // The path has to reach the hub unaltered; otherwise a harmless log line would prove
        // nothing about the log's own escaping.
        ASSERT_EQ (vardune.install[0].path, path);
        hub.install (vardune);
        ASSERT_TRUE (idle());
        // The job's status still holds the raw text, so the escapes found below were made on the
        // way into the log.
        ASSERT_TRUE (hub.getJob ("vardune").status.contains (forged)) << "the job's text names the path";
    }

    juce::StringArray lines;
    lines.addLines (logFile.loadFileAsString());
    SCOPED_TRACE (lines.joinIntoString ("\n"));

    int jobLines = 0;

    for (const auto& line : lines)
    {
        // The first 24 characters are exactly the forged time stamp, 2026-01-01T00:00:00.000Z.
        EXPECT_FALSE (line.startsWith (forged.substring (0, 24))) << "a forged line";
        EXPECT_FALSE (line.containsChar (0x202e));

        // Both parts must stand on one line: the real job prefix, and the forged text behind the
        // escaped break.
        if (line.contains ("job vardune: ") && line.contains ("\\u000d\\u000a2026-01-01T00:00:00.000Z job vardune"))
            ++jobLines;
    }

    EXPECT_EQ (jobLines, 1) << "the job's one line, with the break written as escapes";
}

} // namespace pellory
