/*
 * Saves, loads and deletes secrets by key, and looks into the platform's store by a second route
 * to see what is really kept there. Outside Windows, the main fixture starts a private keyring
 * before each test, and further tests cover a service that is missing, silent or frozen. In those,
 * loads must come back empty and saves must be refused, within a bounded time. Where there is no
 * service, nothing may appear on the error stream either.
 */
#include "server/SessionStore.h"
#include "support/Sandbox.h"
#include "support/TimeScale.h"
#include <memory>
#include <optional>

#if JUCE_WINDOWS
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <wincred.h>
#else
#include "support/PrivateKeyring.h"
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace pellory
{
// The session store against the platform's real credential store: on Linux a private Secret
// Service (gnome-keyring-daemon on a bus of the test's own), on Windows the Credential
// Manager (under Wine, the test prefix's).

namespace
{
#if JUCE_WINDOWS
/** The stored entries seen by the platform's own API, not through the store. */
juce::StringArray storedEntries (const juce::String& key)
{
    juce::StringArray found;
    PCREDENTIALW credential = nullptr;
    // Must spell the target exactly as the store writes it, or the lookup finds nothing and the
    // entry count is wrong.
    const juce::String target ("Pellory (Quorvane account): " + key);

    // The credential is allocated only on success, and its name is copied into a juce::String
    // before CredFree releases it.
    if (::CredReadW (target.toWideCharPointer(), CRED_TYPE_GENERIC, 0, &credential))
    {
        found.add (juce::String (credential->TargetName));
        ::CredFree (credential);
    }

    return found;
}
#else
/** The items the keyring holds for a key, as secret-tool (another libsecret client) lists
    them: one "label = ..." line per item. */
juce::StringArray storedEntries (const juce::String& key)
{
    juce::ChildProcess tool;
    juce::StringArray labels;

    // Both output streams are collected and filtered by prefix, so attribute lines and messages
    // are not counted as items. A tool that cannot start also gives an empty list, so the checks
    // that expect an entry give meaning to those that expect none.
    if (tool.start ({ "secret-tool", "search", "--all", "xdg:schema", "com.quorvane.Pellory.Session", "key", key },
                    juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
    {
        for (const auto& line : juce::StringArray::fromLines (tool.readAllProcessOutput()))
            if (line.startsWith ("label = "))
                labels.add (line.fromFirstOccurrenceOf ("label = ", false, false));
    }

    return labels;
}
#endif

class SessionStoreTest : public SandboxTest
{
protected:
    void SetUp() override
    {
#if ! JUCE_WINDOWS
        keyring = std::make_unique<PrivateKeyring> (sandbox);
        ASSERT_TRUE (keyring->isRunning()) << "no private Secret Service (dbus-daemon, gnome-keyring-daemon)";
#endif
    }

#if ! JUCE_WINDOWS
    // A member of the derived fixture, so it is destroyed before the base class and the sandbox it
    // was built on.
    std::unique_ptr<PrivateKeyring> keyring;
#endif
};
} // namespace

TEST_F (SessionStoreTest, SavesLoadsReplacesAndDeletesOneEntryPerKey)
{
    EXPECT_TRUE (sessionStoreMayHoldSecrets());
    EXPECT_EQ (loadSecret ("refresh"), "") << "a new store is empty";

    ASSERT_TRUE (saveSecret ("refresh", "first-token"));
    ASSERT_TRUE (saveSecret ("email", juce::String::fromUTF8 ("zoé@quorvane.test")));
    EXPECT_EQ (loadSecret ("refresh"), "first-token");
    EXPECT_EQ (loadSecret ("email"), juce::String::fromUTF8 ("zoé@quorvane.test"));

    ASSERT_TRUE (saveSecret ("refresh", "second-token"));
    EXPECT_EQ (loadSecret ("refresh"), "second-token");
    // Loading would return the new value even with the old item left beside it, so the entries are
    // counted from outside the store.
    EXPECT_EQ (storedEntries ("refresh").size(), 1) << "a new value replaces the old entry";
#if ! JUCE_WINDOWS
    EXPECT_EQ (storedEntries ("refresh"), juce::StringArray ("Pellory: Quorvane account session"));
    EXPECT_EQ (storedEntries ("email"), juce::StringArray ("Pellory: Quorvane account e-mail"));
#endif

    deleteSecret ("refresh");
    EXPECT_EQ (loadSecret ("refresh"), "");
    EXPECT_TRUE (storedEntries ("refresh").isEmpty());
    EXPECT_EQ (loadSecret ("email"), juce::String::fromUTF8 ("zoé@quorvane.test")) << "keys are apart";

    deleteSecret ("email");
    deleteSecret ("email"); // nothing left to delete: no harm
    EXPECT_EQ (loadSecret ("email"), "");
}

TEST_F (SessionStoreTest, RefusesWhatItCannotKeepWhole)
{
    // A known value that each refused save below must leave alone.
    ASSERT_TRUE (saveSecret ("refresh", "kept"));

    struct Case
    {
        const char* name;
        juce::String key, value;
    };

    // The first row is one byte over the limit; the save after the loop is exactly at it and must
    // succeed.
    const Case cases[] = {
        { "value longer than the limit", "refresh", juce::String::repeatedString ("x", sessionStoreMaxValueBytes + 1) },
        { "empty value", "refresh", {} },
        { "empty key", {}, "v" },
        { "key with a path in it", "../refresh", "v" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_FALSE (saveSecret (c.key, c.value));
        // Read under "refresh" whatever key the case used, which also shows that "../refresh" did
        // not reach the entry by another spelling.
        EXPECT_EQ (loadSecret ("refresh"), "kept") << "the stored value stays as it was";
    }

    EXPECT_TRUE (saveSecret ("refresh", juce::String::repeatedString ("y", sessionStoreMaxValueBytes)));
    // length() counts characters; it equals the byte limit here because "y" takes one byte in
    // UTF-8.
    EXPECT_EQ (loadSecret ("refresh").length(), sessionStoreMaxValueBytes);
}

#if ! JUCE_WINDOWS

namespace
{
/** Everything the process writes to its error stream while alive. */
class CapturedErrors
{
public:
    // Redirects descriptor 2 itself, so text that a library writes without going through stderr's
    // stdio stream is caught as well.
    explicit CapturedErrors (const juce::File& file) : target (file)
    {
        // Text still buffered belongs to the original stream and must leave before the descriptor
        // changes.
        std::fflush (stderr);
        saved = ::dup (2);
        // Truncating lets successive cases use the same file without seeing each other's output.
        const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2 (fd, 2);
        ::close (fd);
    }

    ~CapturedErrors() { restore(); }

    juce::String text()
    {
        // Ends the capture before reading, so that buffered text is in the file; whatever is
        // written afterwards goes to the original stream.
        restore();
        return target.loadFileAsString();
    }

private:
    void restore()
    {
        // Runs once: saved becomes -1 afterwards, so the destructor does nothing more when text()
        // was called.
        if (saved >= 0)
        {
            std::fflush (stderr);
            ::dup2 (saved, 2);
            ::close (saved);
            saved = -1;
        }
    }

    juce::File target;
    int saved = -1;
};

/** A socket that takes connections and never says a word: a bus that does not answer. */
class SilentSocket
{
public:
    explicit SilentSocket (const juce::File& path)
    {
        fd = ::socket (AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        // The structure is zero-filled and the copy leaves the last byte alone, so the path stays
        // null-terminated.
        path.getFullPathName().copyToUTF8 (address.sun_path, sizeof (address.sun_path) - 1);
        // No accept() is ever called. The kernel completes connections from the backlog, so a
        // client connects successfully and then waits for a reply that does not come.
        bound = ::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0 && ::listen (fd, 8) == 0;
    }

    ~SilentSocket() { ::close (fd); }

    bool bound = false;

private:
    int fd = -1;
};

// The bus without any Secret Service on it.
class BareBusTest : public SandboxTest
{
};
} // namespace

TEST_F (BareBusTest, MissingSecretServiceKeepsNothingQuietlyAndQuickly)
{
    const auto runtime = sandbox.root().getChildFile ("run");
    SilentSocket silent (sandbox.root().getChildFile ("silent.sock"));
    ASSERT_TRUE (silent.bound);

    struct Case
    {
        const char* name;
        std::optional<juce::String> busAddress;
        // Expected to be true once an address is given, even a dead one, so a true answer does not
        // promise that a save will work.
        bool mayHold;
        int limitMs; // the store's own time limit, the same in every build
        int slackMs; // what the call costs besides, stretched for this build
    };

    const Case cases[] = {
        { "no session bus at all",           std::nullopt,                                                                 false, 0,                       200  },
        { "a bus address with nobody there", "unix:path=" + sandbox.root().getChildFile ("nobody").getFullPathName(),      true,  0,                       500  },
        { "a bus that never answers",        "unix:path=" + sandbox.root().getChildFile ("silent.sock").getFullPathName(), true,  sessionStoreTimeLimitMs, 1000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Checked again for each case, so that nothing left in the folder by one can influence the
        // next.
        ASSERT_TRUE (runtime.isDirectory() && runtime.getNumberOfChildFiles (juce::File::findFilesAndDirectories) == 0);
        sandbox.setEnv ("DBUS_SESSION_BUS_ADDRESS", c.busAddress);
        EXPECT_EQ (sessionStoreMayHoldSecrets(), c.mayHold);

        CapturedErrors errors (sandbox.root().getChildFile ("stderr.txt"));

        for (const auto& call : { "load", "save", "delete" })
        {
            SCOPED_TRACE (call);
            const auto start = juce::Time::getMillisecondCounterHiRes();

            if (juce::String (call) == "load")
                EXPECT_EQ (loadSecret ("refresh"), "");
            else if (juce::String (call) == "save")
                EXPECT_FALSE (saveSecret ("refresh", "token"));
            else
                deleteSecret ("refresh");

            // The bound applies to each call, not to the three together. Where limitMs is 0 only
            // the slack remains, 200 or 500 ms before stretching, so those calls have to give up
            // at once.
            EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, c.limitMs + stretched (c.slackMs));
        }

        EXPECT_EQ (errors.text(), "") << "nothing is reported";
    }

    // A bus is there, but nobody offers the Secret Service on it.
    {
        SCOPED_TRACE ("a bus without a Secret Service");
        PrivateKeyring bus (sandbox, false);
        ASSERT_TRUE (bus.isRunning());
        CapturedErrors errors (sandbox.root().getChildFile ("stderr.txt"));
        const auto start = juce::Time::getMillisecondCounterHiRes();

        EXPECT_FALSE (saveSecret ("refresh", "token"));
        EXPECT_EQ (loadSecret ("refresh"), "");
        deleteSecret ("refresh");

        // One bound for all three calls, unlike in the loop above.
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, stretched (1500));
        EXPECT_EQ (errors.text(), "");
    }
}

TEST_F (SessionStoreTest, AFrozenServiceCostsAtMostTheTimeLimit)
{
    // Stored before the freeze. The save and delete below use "email", so this entry is still
    // there for the last check.
    ASSERT_TRUE (saveSecret ("refresh", "kept-token"));
    keyring->freeze (true);

    for (const auto& call : { "load", "save", "delete" })
    {
        SCOPED_TRACE (call);
        const auto start = juce::Time::getMillisecondCounterHiRes();

        if (juce::String (call) == "load")
            EXPECT_EQ (loadSecret ("refresh"), "");
        else if (juce::String (call) == "save")
            EXPECT_FALSE (saveSecret ("email", "ada@quorvane.test"));
        else
            deleteSecret ("email");

        const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;
        // The lower bound shows that the call really waited on the frozen service; an early
        // refusal would fail here.
        EXPECT_GE (elapsed, sessionStoreTimeLimitMs - 100);
        EXPECT_LT (elapsed, sessionStoreTimeLimitMs + stretched (1000));
    }

    // The checks in the loop are not fatal, so this line is reached and the service resumes even
    // after one of them has failed.
    keyring->freeze (false);
    EXPECT_EQ (loadSecret ("refresh"), "kept-token") << "the service works again once it answers";
}

#endif

} // namespace pellory
