/*
 * Runs pellory-cli end to end and checks its exit codes, JSON, messages and the files it leaves on
 * disk. The CliTest fixture starts a local API server, notes what the install folders already
 * hold, and on the way out deletes whatever is new there. Tests go through cli(), which spawns the
 * program, waits for its end and returns a CliRun; resultsById() and leftovers() turn that output
 * and the disk into values to compare. State passes between runs through the stored session, the
 * folders and the server, so the order of calls inside a test matters: sign in before a command
 * that needs an account, and inject a fault before the run it is meant to hit.
 */
#include "support/BuildPaths.h"
#include "controller/Controller.h"
#include "installer/InstallFolders.h"
#include "support/MessageLoop.h"
#include "support/DevApiServer.h"
#include "support/Sandbox.h"
#include "support/SpawnedProgram.h"
#include "support/TimeScale.h"
#include <functional>
#include <map>
#include <memory>
#include <set>

#if ! JUCE_WINDOWS
#include "support/PrivateKeyring.h"
#endif

namespace pellory
{
// pellory-cli as a script runs it: a child process against the local API server, with the
// session in a keyring of the test's own and every folder in the sandbox's home (on Windows,
// the test prefix's Credential Manager and known folders).

namespace
{
// What one run left behind, copied out of the output files so that it stays valid when the next
// run reuses them. A default-constructed one, with code -1, stands for a program that could not be
// started.
struct CliRun
{
    int code = -1; // the exit code; -1 when it did not end by itself
    juce::String out, err;
    double seconds = 0.0; // from the start, or from the signal when one was sent

    // Parses again on every call. Text that is not JSON gives a void var, and reading a property
    // of that gives void too, so a bad document shows up as a failed comparison and not as a
    // crash.
    juce::var json() const { return juce::JSON::parse (out); }
};

class CliTest : public SandboxTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (server.isRunning());
        folders = InstallFolders::forThisPlatform(); // as the program finds them
#if JUCE_WINDOWS
        // Neither the known folders nor the Credential Manager can be pointed into the sandbox
        // (the sandbox empties the latter): the hub's records are set aside for the test and
        // put back after it, and what the test adds to the install folders goes with it.
        const auto hub = folders.registryFile.getParentDirectory();
        keptHub = sandbox.root().getChildFile ("hub-before");
        ASSERT_TRUE (! hub.isDirectory() || (hub.copyDirectoryTo (keptHub) && hub.deleteRecursively()));
#else
        // Has to be running before the first child starts: the session that sign-in stores is read
        // back by later children, each a new process.
        keyring = std::make_unique<PrivateKeyring> (sandbox);
        ASSERT_TRUE (keyring->isRunning());
#endif
        // Takes the full path of each top-level entry, without descending. added() compares
        // against this set, so it has to be filled before a test installs something.
        for (const auto& folder : installFolders())
            for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
                before.insert (f.getFullPathName());

        sandbox.setEnv ("QVZ_API", server.baseUrl());
    }

    void TearDown() override
    {
        // Goes by the snapshot, so entries that were in the install folders before the test are
        // left alone.
        for (const auto& folder : installFolders())
            for (const auto& f : added (folder))
                f.deleteRecursively();

#if JUCE_WINDOWS
        const auto hub = folders.registryFile.getParentDirectory();
        // The records made by the test go first, so that the copy below does not mix the old
        // records with new ones.
        hub.deleteRecursively();

        // The folder exists only when there were hub records to set aside in SetUp; otherwise
        // there is nothing to put back.
        if (keptHub.isDirectory())
        {
            EXPECT_TRUE (keptHub.copyDirectoryTo (hub)) << "the hub's records before the test are in " << keptHub.getFullPathName();
        }
#endif
    }

    // The download folder is not among these, so TearDown does not clear it and leftovers() adds
    // it by itself.
    juce::Array<juce::File> installFolders() const { return { folders.vst3Folder, folders.appFolder, folders.reaktorFolder }; }

    /** What the test placed in one of the install folders. */
    juce::Array<juce::File> added (const juce::File& folder) const
    {
        juce::Array<juce::File> found;

        // Looks at the top level only: a plug-in that is a folder counts as one entry, whatever it
        // contains. An entry whose path was in the snapshot is not reported, even if its content
        // has changed since.
        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
            if (before.count (f.getFullPathName()) == 0)
                found.add (f);

        return found;
    }

    /** Runs pellory-cli with the arguments and standard input. When `interruptWhen` is given,
        it is polled while the program runs and Ctrl+C (SIGINT) is sent once it holds. */
    CliRun cli (const juce::StringArray& arguments, const juce::String& input = {},
                const std::function<bool()>& interruptWhen = {})
    {
        // The same two files serve every run, so two calls of cli() must not overlap, and their
        // text is loaded before the function returns.
        const auto outFile = sandbox.root().getChildFile ("cli.out");
        const auto errFile = sandbox.root().getChildFile ("cli.err");
        juce::StringArray command { PELLORY_CLI_PATH };
        command.addArray (arguments);

        SpawnedProgram program;

        if (! program.start (command, input, outFile, errFile))
        {
            // ADD_FAILURE and not an ASSERT, because gtest's fatal assertions need a function that
            // returns void. The caller gets code -1, which matches none of the expected exit
            // codes.
            ADD_FAILURE() << "pellory-cli could not start: " << PELLORY_CLI_PATH;
            return {};
        }

        // Moved forward when the signal is sent. A child that ran 5 s, was then interrupted and
        // ended 0.3 s later reports about 0.3 seconds, not 5.3.
        auto start = juce::Time::getMillisecondCounterHiRes();
        bool signalled = false;

        const auto ended = pollUntil ([&] {
            if (interruptWhen && ! signalled && interruptWhen())
            {
                // If the signal could not be sent, the flag stays false and the next poll tries
                // again; once it was sent, the condition is not asked any more and no second
                // signal follows.
                signalled = program.interrupt();
                start = juce::Time::getMillisecondCounterHiRes();
            }

            return ! program.isRunning();
        }, 60000);

        if (! ended)
        {
            // The child is stopped before its exit code and output are read, and the run is
            // reported as failed with its arguments.
            program.stop();
            ADD_FAILURE() << "pellory-cli did not end: " << arguments.joinIntoString (" ");
        }

        CliRun run;
        run.code = program.exitCode().value_or (-1);
        // Catches a child that ended before the condition held. Without a signal, seconds would
        // count from the start and a check on the reaction time would measure the wrong thing.
        EXPECT_TRUE (! interruptWhen || signalled) << "the moment to interrupt never came";
        run.seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
        run.out = outFile.loadFileAsString();
        // A Debug build of JUCE names its version on the error stream as it starts.
        auto errLines = juce::StringArray::fromLines (errFile.loadFileAsString());

        // Only a first line with this prefix is dropped, so builds that print none lose nothing.
        // Tests count the lines here: three finished jobs have to give 3, not 4.
        if (! errLines.isEmpty() && errLines[0].startsWith ("JUCE v"))
            errLines.remove (0);

        run.err = errLines.joinIntoString ("\n");
        return run;
    }

    // Signs the demo account in through the program itself, so the session lands in the store
    // where the next child looks for it. The newline ends the password line and is not part of the
    // password.
    void signIn()
    {
        const auto run = cli ({ "sign-in", "--email", DevApiServer::demoEmail, "--password-stdin" },
                              juce::String (DevApiServer::demoPassword) + "\n");
        ASSERT_EQ (run.code, 0) << run.err;
    }

    /** Every file or folder, in the download folder or placed by the test, whose name ends with the suffix. */
    juce::StringArray leftovers (const juce::String& suffix) const
    {
        // Starts from the download folder and adds what the test placed, so files that were in the
        // install folders before the test cannot be mistaken for leftovers.
        juce::Array<juce::File> roots { folders.downloadFolder };

        for (const auto& folder : installFolders())
            roots.addArray (added (folder));

        juce::StringArray found;

        for (const auto& root : roots)
        {
            // The iterator below yields what is inside a root but not the root itself, so a placed
            // file or folder that carries the suffix in its own name is checked here.
            if (root.getFileName().endsWith (suffix))
                found.add (root.getFullPathName());

            // A root can also be a single file, or a download folder that was not created; neither
            // has contents to walk.
            if (root.isDirectory())
                for (const auto& e : juce::RangedDirectoryIterator (root, true, "*", juce::File::findFilesAndDirectories))
                    if (e.getFile().getFileName().endsWith (suffix))
                        found.add (e.getFile().getFullPathName());
        }

        return found;
    }

    /** The results of an install/update/uninstall document, by product id. */
    static std::map<juce::String, juce::var> resultsById (const CliRun& run)
    {
        std::map<juce::String, juce::var> byId;

        // Held in a variable because getArray() points into it; the array has to outlive the loop.
        const auto json = run.json();

        // Output without a results array gives an empty map. An id that occurs twice keeps its
        // last result, so the size of the map counts distinct products.
        if (const auto* results = json["results"].getArray())
            for (const auto& r : *results)
                byId[r["id"].toString()] = r;

        return byId;
    }

    DevApiServer server;
    InstallFolders folders;
    std::set<juce::String> before; // what the install folders held before the test
#if JUCE_WINDOWS
    juce::File keptHub;
#else
    // A pointer because the keyring is built in SetUp and not together with the fixture.
    std::unique_ptr<PrivateKeyring> keyring;
#endif
};
} // namespace

// One sequence, not independent parts: whoami and list rely on the session stored by the first
// block, and the last block removes it.
TEST_F (CliTest, SessionCommandsAndTheirJson)
{
    {
        SCOPED_TRACE ("sign-in");
        // The e-mail is given with capitals and expected back in lower case.
        const auto run = cli ({ "sign-in", "--email", "Demo@Quorvane.test", "--password-stdin", "--json" },
                              juce::String (DevApiServer::demoPassword) + "\n");
        ASSERT_EQ (run.code, 0) << run.err;
        EXPECT_TRUE ((bool) run.json()["signed_in"]);
        EXPECT_EQ (run.json()["email"].toString(), "demo@quorvane.test");
    }

    {
        SCOPED_TRACE ("whoami, from the stored session");
        const auto run = cli ({ "whoami", "--json" });
        ASSERT_EQ (run.code, 0) << run.err;
        EXPECT_EQ (run.json()["email"].toString(), "demo@quorvane.test");
        EXPECT_FALSE ((bool) run.json()["offline"]);
    }

    {
        SCOPED_TRACE ("list");
        const auto run = cli ({ "list", "--json" });
        ASSERT_EQ (run.code, 0) << run.err;
        std::map<juce::String, juce::var> byId;

        // Kept alive for the loop below. Iterating straight over run.json()["products"] would walk
        // an array whose owner is already destroyed.
        const auto json = run.json();
        ASSERT_TRUE (json["products"].isArray()) << run.out;

        for (const auto& p : *json["products"].getArray())
            byId[p["id"].toString()] = p;

        // Checked before the map is indexed, because operator[] inserts a void entry for an id
        // that is not there and would change the size.
        ASSERT_EQ (byId.size(), 8u);
        EXPECT_EQ (byId["vardune"]["name"].toString(), "Vardune");
        EXPECT_EQ (byId["vardune"]["version"].toString(), "1.4.2");
        EXPECT_TRUE (byId["vardune"]["installed_version"].isVoid());
        EXPECT_EQ (byId["vardune"]["state"].toString(), "not-installed");
        EXPECT_EQ (byId["cadrelle"]["state"].toString(), "unavailable") << "a Mac-only product";
        // Nothing has been installed yet, so the installed filter leaves 0 of the 8 products,
        // while 7 of them pass as available.
        EXPECT_EQ (cli ({ "list", "--installed", "--json" }).json()["products"].size(), 0);
        EXPECT_EQ (cli ({ "list", "--available", "--json" }).json()["products"].size(), 7);
    }

    {
        SCOPED_TRACE ("sign-out, then nobody");
        const auto out = cli ({ "sign-out", "--json" });
        EXPECT_EQ (out.code, 0) << out.err;
        EXPECT_FALSE ((bool) out.json()["signed_in"]);

        const auto who = cli ({ "whoami", "--json" });
        // Being signed out gives exit code 3. With --json the code is repeated in the document,
        // and the readable message still goes to standard error.
        EXPECT_EQ (who.code, 3);
        EXPECT_EQ ((int) who.json()["exit_code"], 3);
        EXPECT_TRUE (who.err.contains ("Not signed in")) << who.err;
    }
}

TEST_F (CliTest, PasswordFromStandardInputIsTheFirstLineExactly)
{
    // The spaces at both ends are the point: a program that trims its input would send a different
    // password.
    const juce::String email ("spaces@quorvane.test"), password ("  two spaces each side  ");
    int status = 0;
    // The account is registered directly at the server. Pasting the values into the JSON text
    // works because neither contains a quote or a backslash.
    server.request ("POST", "/v1/auth/register",
                    juce::JSON::parse (R"({"email":")" + email + R"(","password":")" + password + R"(","lang":"en","newsletter":false})"),
                    {}, &status);
    ASSERT_LT (status, 300);
    // Confirms the new account through the server's development endpoint before the first sign-in.
    server.control ("POST", "/dev/confirm", juce::JSON::parse (R"({"email":")" + email + R"("})"));

    struct Case
    {
        const char* name;
        juce::String input;
        int code;
    };

    // Both characters of "\r\n" have to go: a "\r" left at the end would make the password wrong
    // and give 3 instead of 0. Empty input is a usage error, 2, and not a wrong password, 3.
    const Case cases[] = {
        { "line end \\n",                     password + "\n",                0 },
        { "line end \\r\\n, then more lines", password + "\r\nsecond line\n", 0 },
        { "no line end at all",               password,                       0 },
        { "spaces trimmed: another password", password.trim() + "\n",         3 },
        { "nothing on standard input",        {},                             2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Clears the session of the previous case. The fourth case follows three successful
        // sign-ins, and without this the whoami below would still find their session and return 0.
        cli ({ "sign-out" });
        const auto run = cli ({ "sign-in", "--email", email, "--password-stdin" }, c.input);
        EXPECT_EQ (run.code, c.code) << run.err;
        // Both kinds of failure, 2 and 3, have to leave nobody signed in, which whoami reports as
        // 3.
        EXPECT_EQ (cli ({ "whoami" }).code, c.code == 0 ? 0 : 3);
    }
}

// The codes covered are 0 for success, 2 for wrong usage, 3 for a missing or refused sign-in and 4
// for an unreachable server.
TEST_F (CliTest, ExitCodesFromATableOfCases)
{
    struct Case
    {
        const char* name;
        bool signedIn;
        const char* api; // empty: the server; else another base URL
        juce::StringArray args;
        int code;
        // Looked for in standard error without regard to case, also in rows that expect exit code
        // 0: "Offline" and "Nothing to update" are notices there.
        const char* errorHas;
    };

    const Case cases[] = {
        { "unknown command",           false, "",                   { "instal", "vardune" },                                               2, "Did you mean \"install\"?"     },
        { "unknown option",            true,  "",                   { "list", "--everything" },                                            2, "unknown option"                },
        { "install without an id",     true,  "",                   { "install" },                                                         2, "needs at least one product id" },
        { "not signed in",             false, "",                   { "list" },                                                            3, "Not signed in"                 },
        { "not signed in, install",    false, "",                   { "install", "vardune" },                                              3, "Not signed in"                 },
        { "unknown product id",        true,  "",                   { "install", "vardnue" },                                              2, "Did you mean \"vardune\"?"     },
        { "wrong password",            false, "",                   { "sign-in", "--email", DevApiServer::demoEmail, "--password-stdin" }, 3, "Wrong e-mail or password"      },
        { "server down at sign-in",    false, "http://127.0.0.1:9", { "sign-in", "--email", DevApiServer::demoEmail, "--password-stdin" }, 4, "Cannot reach the server"       },
        { "server down at install",    true,  "http://127.0.0.1:9", { "install", "vardune" },                                              4, "Cannot reach the server"       },
        { "server down: cached list",  true,  "http://127.0.0.1:9", { "list" },                                                            0, "Offline"                       },
        { "already installed is done", true,  "",                   { "update", "--all" },                                                 0, "Nothing to update"             },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Undoes the address a previous row may have set; signIn() needs the real server.
        sandbox.setEnv ("QVZ_API", server.baseUrl());

        if (c.signedIn)
            signIn();
        else
            cli ({ "sign-out" });

        // Switched only after the sign-in, so that rows such as "server down at install" start
        // with a valid session and fail at the command under test.
        if (*c.api != 0)
            sandbox.setEnv ("QVZ_API", juce::String (c.api));

        // Every row gets the same wrong password, and the sign-in rows read it. The server refuses
        // it with 3; with no server to ask, the same input ends in 4.
        const auto run = cli (c.args, "not-the-password\n");
        EXPECT_EQ (run.code, c.code) << run.err;
        EXPECT_TRUE (run.err.containsIgnoreCase (c.errorHas)) << run.err;

        // Rows that succeed are left out, since a command such as list may print its result on
        // standard output.
        if (c.code != 0)
        {
            EXPECT_EQ (run.out, "") << "without --json an error goes to standard error only";
        }
    }
}

// The blocks build on each other: the install leaves two products, the update raises one of them
// to 1.5.0, and the uninstall removes both.
TEST_F (CliTest, OneFailingArchiveAmongThreeThenUpdateAndUninstall)
{
    signIn();
    // Bound to the path of one product, so the other two downloads in the same run are unaffected.
    server.injectFault ("/v1/download/sorel-verb", 10, juce::JSON::parse (R"({"wrong_sha256": true})"));

    {
        SCOPED_TRACE ("install three, one archive damaged");
        const auto run = cli ({ "install", "vardune", "sorel-verb", "orlune", "--json" });
        // One failed job out of three is enough for exit code 1, though the other two are
        // installed and stay so.
        EXPECT_EQ (run.code, 1) << run.err;
        // Not const, because std::map's operator[] may insert. The size is checked first for the
        // same reason: asking for a missing id would add it.
        auto byId = resultsById (run);
        ASSERT_EQ (byId.size(), 3u) << run.out;
        EXPECT_EQ (byId["vardune"]["outcome"].toString(), "installed") << run.out << run.err;
        EXPECT_EQ (byId["vardune"]["installed_version"].toString(), "1.4.2");
        EXPECT_EQ (byId["orlune"]["outcome"].toString(), "installed");
        EXPECT_EQ (byId["sorel-verb"]["outcome"].toString(), "failed");
        EXPECT_FALSE ((bool) byId["sorel-verb"]["ok"]);
        EXPECT_TRUE (byId["sorel-verb"]["text"].toString().contains ("checksum mismatch")) << byId["sorel-verb"]["text"].toString();
        EXPECT_TRUE (byId["sorel-verb"]["installed_version"].isVoid());

        // Not a terminal: no bar, one line per finished job.
        EXPECT_FALSE (run.err.contains ("\x1b"));
        // The trim matters: a line end after the third line would otherwise count as an empty
        // fourth line.
        EXPECT_EQ (juce::StringArray::fromLines (run.err.trim()).size(), 3) << run.err;
    }

    {
        SCOPED_TRACE ("the records, as list sees them");
        const auto run = cli ({ "list", "--installed", "--json" });
        juce::StringArray ids;

        const auto json = run.json();
        ASSERT_TRUE (json["products"].isArray()) << run.out;

        for (const auto& p : *json["products"].getArray())
            ids.add (p["id"].toString());

        // The failed product must have no record. The comparison also fixes the order in which
        // list prints the products.
        EXPECT_EQ (ids.joinIntoString (","), "vardune,orlune");
    }

    {
        SCOPED_TRACE ("install again: already installed");
        const auto run = cli ({ "install", "vardune", "--json" });
        EXPECT_EQ (run.code, 0) << run.err;
        EXPECT_EQ (resultsById (run)["vardune"]["outcome"].toString(), "already-installed");
    }

    {
        SCOPED_TRACE ("update --all after a new version");
        server.control ("POST", "/dev/publish", juce::JSON::parse (R"({"id":"vardune","version":"1.5.0"})"));
        const auto run = cli ({ "update", "--all", "--json" });
        EXPECT_EQ (run.code, 0) << run.err;
        auto byId = resultsById (run);
        // Orlune is still at its newest version and gets no result at all, so the document holds
        // one entry and not two.
        ASSERT_EQ (byId.size(), 1u) << run.out;
        EXPECT_EQ (byId["vardune"]["outcome"].toString(), "updated");
        EXPECT_EQ (byId["vardune"]["installed_version"].toString(), "1.5.0");
    }

    {
        SCOPED_TRACE ("uninstall, twice");
        const auto run = cli ({ "uninstall", "vardune", "orlune", "--json" });
        EXPECT_EQ (run.code, 0) << run.err;
        EXPECT_EQ (resultsById (run)["orlune"]["outcome"].toString(), "uninstalled");
        EXPECT_TRUE (added (folders.vst3Folder).isEmpty());

        // Removing what is not there counts as success: exit code 0, told apart by the outcome.
        const auto again = cli ({ "uninstall", "vardune", "--json" });
        EXPECT_EQ (again.code, 0) << again.err;
        EXPECT_EQ (resultsById (again)["vardune"]["outcome"].toString(), "not-installed");
    }
}

// Interrupts an install of four products while several downloads are under way, then checks the
// exit code, the reaction time, and that neither partial files nor records stay behind.
TEST_F (CliTest, InterruptMidDownloadCancelsCleanly)
{
#if JUCE_WINDOWS
    GTEST_SKIP() << "Ctrl+C reaches only the processes of a console, and under Wine a test cannot "
                    "give the child a console of its own to send it to";
#endif
    signIn();
    // The archive's bytes come slowly: the download is still running when Ctrl+C comes.
    server.injectFault ("/files/", 10, juce::JSON::parse (R"({"trickle_ms": 20})"));

    const auto partsUnderWay = [this] {
        // Waits for three partial files lying directly in the download folder at the same time, so
        // the signal hits several jobs and not just the first.
        return folders.downloadFolder.findChildFiles (juce::File::findFiles, false, "*.part").size() >= 3;
    };

    const auto run = cli ({ "install", "vardune", "sorel-verb", "orlune", "mirel-cax", "--json" }, {}, partsUnderWay);
    // 130 is the shell convention for a program ended by Ctrl+C: 128 plus 2, the number of SIGINT.
    EXPECT_EQ (run.code, 130) << run.err;
    // cli() restarts its clock at the signal, so the time spent waiting for the partial files is
    // not counted.
    EXPECT_LT (run.seconds, 2.0 * testTimeScale()) << "exits within 2 s of Ctrl+C";

    for (const auto& [id, result] : resultsById (run))
        EXPECT_EQ (result["outcome"].toString(), "cancelled") << id;

    // Joined into one string so that a failure prints the paths that were left.
    EXPECT_EQ (leftovers (".part").joinIntoString ("\n"), "");
    EXPECT_EQ (leftovers (".qvznew").joinIntoString ("\n"), "");
    EXPECT_EQ (cli ({ "list", "--installed", "--json" }).json()["products"].size(), 0);
}

// Two processes write to the same install records: the hub in this process and the CLI in a child.
// Each must keep what the other has added.
TEST_F (CliTest, InstallsBesideARunningHubWithoutLosingARecord)
{
    signIn();

    // A hub core on the same folders and session, whose own install runs all through the CLI's.
    auto settings = ControllerSettings::fromEnvironment();
    settings.logFile = juce::File();
    Controller hub (settings);
    hub.restoreSession();
    // Restoring the session goes on in the background and needs the message loop, so the test runs
    // it until the hub has nothing left to do, and only then looks at the result.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return hub.getBusyCount() == 0; }, 15000));
    ASSERT_TRUE (hub.isSignedIn());

    // Holds back the body of the hub's download, so that its job is still open while the CLI
    // installs its two products.
    server.injectFault ("/files/orlune", 1, juce::JSON::parse (R"({"stall_body_ms": 2000})"));
    Product orlune;

    for (const auto& p : hub.getProducts())
        if (p.id == "orlune")
            orlune = p;

    // A product that was not found would leave the default one, whose id does not match, and the
    // test stops before installing it.
    ASSERT_EQ (orlune.id, "orlune");
    hub.install (orlune);

    const auto run = cli ({ "install", "vardune", "sorel-verb", "--json" });
    EXPECT_EQ (run.code, 0) << run.err;
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! hub.getJob ("orlune").running; }, 30000));
    EXPECT_EQ (hub.getJob ("orlune").message, "");

    // Read through the hub, although two of the three records were written by the child. Had one
    // side written back an older copy of the records, fewer than 3 would be left.
    const auto installed = hub.getInstaller().getInstalledVersions();
    EXPECT_EQ (installed.size(), 3u);

    for (const auto* id : { "vardune", "sorel-verb", "orlune" })
        EXPECT_EQ (installed.count (id), 1u) << id;

    EXPECT_EQ (cli ({ "list", "--installed", "--json" }).json()["products"].size(), 3);
}

// The rows run in order on one installed product, each starting from the state the row before it
// left.
TEST_F (CliTest, VerifyFindsDamageAndRepairMendsIt)
{
    signIn();
    ASSERT_EQ (cli ({ "install", "vardune" }).code, 0);

    juce::Array<juce::File> placed;

    // Collects the files inside what was installed, because the entry in the plug-in folder may
    // itself be a folder.
    for (const auto& root : added (folders.vst3Folder))
        for (const auto& e : juce::RangedDirectoryIterator (root, true, "*", juce::File::findFiles))
            placed.add (e.getFile());

    // The first file is damaged and read back further down, so there has to be one.
    ASSERT_FALSE (placed.isEmpty());

    struct Case
    {
        const char* name;
        juce::StringArray args;
        int code;
        const char* outcome;
    };

    const Case cases[] = {
        { "intact after the install",   { "verify", "--json" },            0, "intact"   },
        { "one file changed",           { "verify", "vardune", "--json" }, 1, "damaged"  },
        { "repair puts the files back", { "repair", "vardune", "--json" }, 0, "repaired" },
        { "intact again",               { "verify", "--json" },            0, "intact"   },
        { "not installed: usage",       { "verify", "orlune", "--json" },  2, ""         },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // The damage is tied to the row by its name: renaming the row without changing this text
        // would leave the file intact, and verify would find nothing.
        if (juce::String (c.name) == "one file changed")
        {
            ASSERT_TRUE (placed.getFirst().replaceWithText ("changed by hand"));
        }

        const auto run = cli (c.args);
        EXPECT_EQ (run.code, c.code) << run.err;

        // The usage error has no outcome to compare; its row is judged by exit code 2 alone.
        if (*c.outcome != 0)
        {
            EXPECT_EQ (resultsById (run)["vardune"]["outcome"].toString(), c.outcome) << run.out;
        }
    }

    // Looks at the file itself, so that the repair is not judged only by what the program reports.
    EXPECT_NE (placed.getFirst().loadFileAsString(), "changed by hand");
}

} // namespace pellory
