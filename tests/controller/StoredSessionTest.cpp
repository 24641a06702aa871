/*
 * Starts hubs one after another on the same sandbox, server and credential store, and checks what
 * one run leaves for the next. The helpers build a hub that restores the stored session, and one
 * that goes on to sign in with typed details. The tests then compare the controller's state, the
 * "refresh" and "email" items in the store and the server's request log. Signing out deletes those
 * items on the pool, so a test polls for the deletion or destroys the hub before it reads them.
 */
#include "support/HubSettings.h"
#include "controller/Controller.h"
#include "server/ErrorMessages.h"
#include "server/SessionStore.h"
#include "support/DevApiServer.h"
#include "support/MessageLoop.h"
#include "support/Sandbox.h"
#include <algorithm>
#include <memory>

#if ! JUCE_WINDOWS
#include "support/PrivateKeyring.h"
#endif

namespace pellory
{
// A session kept in the platform's credential store between two Controllers (two runs of
// the hub), against the local API server and a real credential store.

namespace
{
class StoredSessionTest : public SandboxTest
{
protected:
    // A failed ASSERT in here makes the test body be skipped, so no test runs without a server or,
    // outside Windows, without its private keyring.
    void SetUp() override
    {
        ASSERT_TRUE (server.isRunning());
#if ! JUCE_WINDOWS
        keyring = std::make_unique<PrivateKeyring> (sandbox);
        ASSERT_TRUE (keyring->isRunning());
#endif
    }

    // An empty address means the test server. The hub is returned while the restoring may still be
    // going on, so callers wait before they look at it.
    std::unique_ptr<Controller> startHub (const juce::String& baseUrl = {})
    {
        auto s = sandboxSettings (sandbox.root(), server);
        s.baseUrl = baseUrl.isNotEmpty() ? baseUrl : server.baseUrl();
        // The same folder for each hub of a test, so a later one finds the cached catalogue and
        // the install records of an earlier one.
        s.hubFolder = sandbox.home().getChildFile (".config/Quorvane/Hub");
        auto hub = std::make_unique<Controller> (s);
        hub->restoreSession();
        return hub;
    }

    /** Signs in as a user who types the address with capitals and spaces. */
    std::unique_ptr<Controller> signedInHub()
    {
        auto hub = startHub();
        // Lets the restoring finish first, so that it cannot mix with the sign-in. EXPECT is used
        // because ASSERT cannot return from a function that has a result.
        EXPECT_TRUE (waitUntilIdle (*hub));
        hub->signIn ("  Demo@Quorvane.test ", DevApiServer::demoPassword);
        EXPECT_TRUE (waitUntilIdle (*hub));
        EXPECT_TRUE (hub->isSignedIn());
        return hub;
    }

    // Destroyed after the keyring and before the base class's sandbox, in which both the keyring
    // and the hubs keep their files.
    DevApiServer server;
#if ! JUCE_WINDOWS
    std::unique_ptr<PrivateKeyring> keyring;
#endif
};

/** Every file under the folder whose bytes contain the text. */
juce::StringArray filesHolding (const juce::File& folder, const juce::String& text)
{
    juce::StringArray found;
    // The length leaves out the terminating zero, which would hardly ever follow the text inside a
    // file.
    const juce::MemoryBlock needle (text.toRawUTF8(), text.getNumBytesAsUTF8());

    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles))
    {
        juce::MemoryBlock bytes;

        // Compares raw bytes, so binary files are covered too. std::search returns the end when
        // there is no match, hence the comparison with it. A file that cannot be read is passed
        // over, and an empty text would match every file that has content.
        if (entry.getFile().loadFileAsData (bytes)
            && std::search (static_cast<const char*> (bytes.getData()), static_cast<const char*> (bytes.getData()) + bytes.getSize(),
                            static_cast<const char*> (needle.getData()), static_cast<const char*> (needle.getData()) + needle.getSize())
                   != static_cast<const char*> (bytes.getData()) + bytes.getSize())
            found.add (entry.getFile().getFullPathName());
    }

    return found;
}
} // namespace

TEST_F (StoredSessionTest, SecondStartIsSignedInAndSignOutForgets)
{
    juce::String firstToken;

    {
        auto hub = signedInHub();
        firstToken = hub->getApi().getRefreshToken();
        ASSERT_NE (firstToken, "");
        EXPECT_EQ (loadSecret ("refresh"), firstToken);
        EXPECT_EQ (loadSecret ("email"), "demo@quorvane.test") << "stored trimmed and lower-cased";
    }

    {
        SCOPED_TRACE ("second start: signed in without typing");
        // Drops the first run's login from the log, so the counts below belong to the second start
        // alone.
        server.control ("DELETE", "/dev/requests");
        auto hub = startHub();
        ASSERT_TRUE (waitUntilIdle (*hub));

        EXPECT_TRUE (hub->isSignedIn());
        EXPECT_EQ (hub->getAccountEmail(), "demo@quorvane.test");
        EXPECT_EQ (server.countRequests ("POST", "/v1/auth/refresh"), 1);
        EXPECT_EQ (server.countRequests ("POST", "/v1/auth/login"), 0);
        EXPECT_EQ (server.countRequests ("GET", "/v1/products"), 1);
        // The store must follow the token the hub now holds; an outdated one would be what the
        // next start sends.
        EXPECT_EQ (loadSecret ("refresh"), hub->getApi().getRefreshToken()) << "the renewed token is kept";

        hub->signOut();
        // The deletion may still be waiting on the pool when signOut returns, so both items are
        // polled, for up to 15 seconds.
        EXPECT_TRUE (runMessageLoopUntil ([] { return loadSecret ("refresh").isEmpty() && loadSecret ("email").isEmpty(); }, 15000))
            << "both items deleted, on the pool";
    }

    {
        SCOPED_TRACE ("after sign-out: signed out");
        server.control ("DELETE", "/dev/requests");
        auto hub = startHub();
        ASSERT_TRUE (waitUntilIdle (*hub));

        EXPECT_FALSE (hub->isSignedIn());
        EXPECT_EQ (hub->takeRememberedEmail(), "");
        EXPECT_TRUE (server.requests().isEmpty()) << "nothing to renew";
    }
}

TEST_F (StoredSessionTest, RefusedTokenShowsTheFormWithTheAddress)
{
    struct Case
    {
        const char* name;
        bool offlineFirst; // the server is unreachable at start, then refuses the token at a retry
    };

    const Case cases[] = {
        { "refused at start",                          false },
        { "refused at a retry after an offline start", true  },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Written straight into the store, as no hub signs in here; the server does not know this
        // token.
        ASSERT_TRUE (saveSecret ("refresh", "revoked-or-unknown-token"));
        ASSERT_TRUE (saveSecret ("email", "ada@quorvane.test"));

        // One fault only: the renewal at start gets the 503, and the retry reaches the server,
        // which refuses the token.
        if (c.offlineFirst)
            server.injectFault ("/v1/auth/refresh", 1, juce::JSON::parse ("{\"status\":503}"));

        auto hub = startHub();
        ASSERT_TRUE (waitUntilIdle (*hub));

        if (c.offlineFirst)
        {
            // A 503 says nothing about the token, so the session stands and the hub is merely
            // offline.
            EXPECT_TRUE (hub->isSignedIn() && hub->isOffline());
            hub->refreshNow(); // a click on the offline note
            ASSERT_TRUE (waitUntilIdle (*hub));
        }

        EXPECT_FALSE (hub->isSignedIn());
        EXPECT_EQ (hub->getStatusMessage(), "") << "no message";
        EXPECT_EQ (hub->takeRememberedEmail(), "ada@quorvane.test");
        EXPECT_EQ (hub->takeRememberedEmail(), "") << "handed over once";
        // A refused token is of no further use, so both items are gone and the next start will not
        // try it again.
        EXPECT_EQ (loadSecret ("refresh"), "");
        EXPECT_EQ (loadSecret ("email"), "");

        // Each row starts with nothing in the store but what it saves itself.
        Sandbox::forgetStoredSession();
    }
}

// Started while the server cannot be reached: signed in on the cached catalogue, the installed
// products as installed, installs refused; online without a word once the server answers.
TEST_F (StoredSessionTest, StartWithoutConnectionIsSignedInOfflineUntilTheServerAnswers)
{
    // The same path as in startHub, because the hubs below are built by hand with a shorter retry
    // time and must find the files of the first run.
    const auto hubFolder = sandbox.home().getChildFile (".config/Quorvane/Hub");
    Product installed, other;

    {
        auto hub = signedInHub();

        // Chooses one product to install now and the first other one available on this platform,
        // which is later refused while offline.
        for (const auto& p : hub->getProducts())
        {
            if (p.id == "vardune")
                installed = p;
            else if (p.availableHere && other.id.isEmpty())
                other = p;
        }

        ASSERT_TRUE (installed.id.isNotEmpty() && other.id.isNotEmpty());
        hub->install (installed);
        ASSERT_TRUE (waitUntilIdle (*hub));
        ASSERT_EQ (hub->getJob (installed.id).message, "");
    }

    struct Case
    {
        const char* name;
        const char* fault; // on the renewal; empty: nobody listens at the address
    };

    // The rows share one stored session. The first leaves the token alone and the second ends with
    // a renewed one, which is what the third starts from.
    const Case cases[] = {
        { "connection refused", ""                 },
        { "connection dropped", "{\"drop\":true}"  },
        { "server error",       "{\"status\":503}" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const bool serverComesBack = juce::String (c.fault).isNotEmpty();

        // 1000 faults cannot run out before they are removed: at one retry every 100 ms, even 15
        // seconds use up about 150.
        if (serverComesBack)
            server.injectFault ("/v1/auth/refresh", 1000, juce::JSON::parse (c.fault));

        const auto storedToken = loadSecret ("refresh");
        auto s = sandboxSettings (sandbox.root(), server);
        s.baseUrl = serverComesBack ? server.baseUrl() : juce::String ("http://127.0.0.1:9");
        s.hubFolder = hubFolder;
        s.offlineRetryMs = 100;
        auto hub = std::make_unique<Controller> (s);
        hub->restoreSession();

        // Waits for the signed-in state and not for idleness, since retries keep making the hub
        // busy again.
        ASSERT_TRUE (runMessageLoopUntil ([&] { return hub->isSignedIn(); }, 15000));
        EXPECT_TRUE (hub->isOffline());
        EXPECT_EQ (hub->getAccountEmail(), "demo@quorvane.test");
        EXPECT_EQ (hub->takeRememberedEmail(), "");
        EXPECT_FALSE (hub->getProducts().isEmpty()) << "the cached catalogue";
        EXPECT_EQ (hub->getInstallState (installed), InstallState::installed);
        EXPECT_EQ (loadSecret ("refresh"), storedToken) << "kept for the retries";

        // The refusal is read without running the loop, so install must turn the request down at
        // once while offline.
        hub->install (other);
        EXPECT_EQ (hub->getJob (other.id).message, errorMessage ("network"));
        EXPECT_FALSE (hub->getJob (other.id).running);

        if (! serverComesBack)
            continue;

        // How many retries have been refused by now depends on timing, so only the least number is
        // checked.
        EXPECT_GE (server.countRequests ("POST", "/v1/auth/refresh"), 1);
        // The log is emptied before the fault goes: a retry between the two would otherwise
        // renew unseen. Refused retries may still land in between; one renewal succeeds.
        server.control ("DELETE", "/dev/requests");
        server.control ("DELETE", "/dev/fault");

        // The news is requested after the catalogue, so waiting for it as well lets the whole
        // refresh run before the log is read.
        EXPECT_TRUE (runMessageLoopUntil ([&] { return ! hub->isOffline() && ! hub->getNews().isEmpty(); }, 15000));
        EXPECT_TRUE (hub->isSignedIn());
        EXPECT_EQ (hub->getStatusMessage(), "") << "without a word";
        int renewals = 0;

        // Counts successful renewals only; refused ones that arrived before the fault was removed
        // carry 503 and are left out.
        for (const auto& entry : server.requests())
            if (entry["method"].toString() == "POST" && entry["path"].toString() == "/v1/auth/refresh" && (int) entry["status"] == 200)
                ++renewals;

        // A second success would mean that the retries went on after the hub was online again.
        EXPECT_EQ (renewals, 1);
        EXPECT_GE (server.countRequests ("GET", "/v1/products"), 1);
        EXPECT_NE (loadSecret ("refresh"), storedToken) << "the renewed token is kept";
        EXPECT_EQ (loadSecret ("refresh"), hub->getApi().getRefreshToken());
    }
}

// The keyring is asked on the pool at sign-out: neither quitting at once nor signing in
// again at once may leave the wrong session in it.
TEST_F (StoredSessionTest, SignOutDeletesTheSessionEvenWhenFollowedAtOnce)
{
    {
        SCOPED_TRACE ("quit right after the sign-out");
        auto hub = signedInHub();
        ASSERT_NE (loadSecret ("refresh"), "");
        hub->signOut();
        // Destroys the hub while the deletion may still be queued. The store is read straight
        // afterwards, so the destructor must not drop that work.
        hub.reset();
        EXPECT_EQ (loadSecret ("refresh"), "");
        EXPECT_EQ (loadSecret ("email"), "");
    }
    {
        SCOPED_TRACE ("signed in again right after the sign-out");
        auto hub = signedInHub();
        hub->signOut();
        // No wait in between: the deletion asked for by the sign-out must not remove the items
        // this sign-in saves after it.
        hub->signIn (DevApiServer::demoEmail, DevApiServer::demoPassword);
        ASSERT_TRUE (waitUntilIdle (*hub));
        ASSERT_TRUE (hub->isSignedIn());
        const auto token = hub->getApi().getRefreshToken();
        // Ends the hub before the store is read, so no work of its pool can still change the
        // result.
        hub.reset();
        EXPECT_EQ (loadSecret ("refresh"), token) << "the new session is kept";
        EXPECT_EQ (loadSecret ("email"), DevApiServer::demoEmail);
    }
}

TEST_F (StoredSessionTest, NoSecretInAnyFileAfterSignInSignOutAndQuit)
{
    const auto home = sandbox.home();
    // Searched along with the home folder, since a secret could also be left behind in a temporary
    // file.
    const auto temp = sandbox.root().getChildFile ("tmp");
    const juce::String password (DevApiServer::demoPassword);
    juce::String token;

    auto hub = signedInHub();
    token = hub->getApi().getRefreshToken();
    ASSERT_NE (token, "");
    // A hub that had written nothing would pass the search without proving anything.
    ASSERT_TRUE (home.getChildFile (".config/Quorvane/Hub/catalog.cache.json").existsAsFile()) << "the hub wrote its files";

    // Captures by reference, so after the second sign-in the search is for the new token and not
    // for the first.
    const auto check = [&] (const char* when) {
        SCOPED_TRACE (when);

        for (const auto& folder : { home, temp })
        {
            EXPECT_TRUE (filesHolding (folder, token).isEmpty()) << filesHolding (folder, token).joinIntoString (", ");
            EXPECT_TRUE (filesHolding (folder, password).isEmpty()) << filesHolding (folder, password).joinIntoString (", ");
        }
    };

    check ("signed in");
#if ! JUCE_WINDOWS
    EXPECT_TRUE (keyring->keyringFolder().getChildFile ("login.keyring").existsAsFile()) << "the keyring, in the sandbox, was searched too";
#endif

    // Searched again without waiting, so the files are also looked at while the store may still be
    // deleting.
    hub->signOut();
    check ("signed out");

    hub->signIn (DevApiServer::demoEmail, password);
    ASSERT_TRUE (waitUntilIdle (*hub));
    token = hub->getApi().getRefreshToken();
    // The hub ends without a sign-out, so the search also covers whatever it writes on quitting.
    hub.reset();
    check ("quit while signed in");
}

} // namespace pellory
