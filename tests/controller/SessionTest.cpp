/*
 * Runs a Controller on a scripted transport instead of a network and checks signing in and out,
 * signing up and asking for a new password. A test lays down the answers, starts one action, waits
 * until the controller is idle, then reads both the recorded calls and the controller's state.
 * Where the state during a request matters, a gate holds the answer back on the pool until the
 * test opens it. The language variable is set before the controller is built, and call lines end
 * with the access token in brackets, empty when none was sent.
 */
#include "support/ScriptedTransport.h"
#include "server/SessionStore.h"
#include "support/MessageLoop.h"
#include "support/PoolGate.h"
#include "support/Sandbox.h"
#include <atomic>
#include <thread>

namespace pellory
{
namespace
{
// The login answer for sign-ins that receive tokens; a1 is the one that returns in the brackets of
// later call lines.
constexpr const char* tokens = R"({"access_token":"a1","refresh_token":"r1"})";

/** Holds every exchange of a path until the gate opens, so a test can look at the state in between. */
void holdAt (ScriptedTransport& script, const PoolGate& gate, const juce::String& pathEnd, HttpResponse answer)
{
    // The lambda keeps its own copies of the path and the answer because the script calls it after
    // this function has returned. Calls to other paths get the same answer, but without waiting.
    script.answerWith ([wait = gate.waiter(), pathEnd, answer] (const RecordedCall& call) {
        if (call.url.endsWith (pathEnd))
            wait();

        return answer;
    });
}
} // namespace

using SessionTest = SandboxTest;

TEST_F (SessionTest, SignInSendsNormalisedEmailAndUntouchedPassword)
{
    // Comes back as the lang parameter of the catalogue request below.
    sandbox.setEnv ("QVZ_LANG", juce::String ("es"));
    ScriptedTransport script;
    Controller controller (scriptedSettings (sandbox.root(), script));
    script.route ("/v1/auth/login", 200, tokens);
    script.route ("/v1/products", 200, R"({"products":[{"id":"a"}]})");
    script.route ("/v1/news", 200, R"({"news":[{"id":"n","created_at":1}]})");

    controller.signIn ("  Demo@Quorvane.TEST \t", "  Pass word  ");
    ASSERT_TRUE (waitUntilIdle (controller));

    // The address is trimmed, including the tab, and lower-cased. The password keeps its outer
    // spaces, since they may be part of it.
    EXPECT_EQ (script.calls().at (0).body, R"({"email": "demo@quorvane.test", "password": "  Pass word  "})");
    // The order counts: the login goes out without a token, and the two fetches follow with the
    // token it returned.
    EXPECT_EQ (script.callLines(), juce::StringArray ({ "POST http://api.test/v1/auth/login []",
                                                        "GET http://api.test/v1/products?lang=es [a1]",
                                                        "GET http://api.test/v1/news [a1]" }));
    EXPECT_TRUE (controller.isSignedIn());
    EXPECT_EQ (controller.getAccountEmail(), "demo@quorvane.test");
    EXPECT_EQ (controller.getStatusMessage(), "");
    EXPECT_EQ (controller.getProducts().size(), 1);
    EXPECT_EQ (controller.getNews().size(), 1);
}

TEST_F (SessionTest, FailedSignInShowsOneErrorText)
{
    struct Case
    {
        const char* name;
        int status;
        const char* body;
        const char* message;
    };

    // Status 0 is the case in which no answer came at all. The last row answers with a page that
    // is not JSON, so there is no error code to show and the parentheses in the text stay empty.
    const Case cases[] = {
        { "wrong password",   401, R"({"error":{"code":"bad_credentials"}})",    "E-mail ou mot de passe incorrect."                        },
        { "unconfirmed",      403, R"({"error":{"code":"email_not_verified"}})", "Confirme d'abord ton e-mail (lien reçu à l'inscription)." },
        { "rate limited",     429, R"({"error":{"code":"rate_limited"}})",       "Trop de tentatives. Patiente quelques minutes."           },
        { "no connection",    0,   "",                                           "Pas de connexion au serveur. Réessaie dans un instant."   },
        { "plain error page", 500, "<html></html>",                              "Une erreur est survenue ()."                              },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScriptedTransport script;
        Controller controller (scriptedSettings (sandbox.root(), script));
        script.route ("/v1/auth/login", c.status, c.body);

        controller.signIn ("demo@quorvane.test", "wrong");
        ASSERT_TRUE (waitUntilIdle (controller));

        EXPECT_FALSE (controller.isSignedIn());
        // The expected texts contain accents, so they are read as UTF-8 explicitly; the plain
        // juce::String constructor is meant for ASCII.
        EXPECT_EQ (controller.getStatusMessage(), juce::String::fromUTF8 (c.message));
        // The address of a refused sign-in is not taken over as the account's.
        EXPECT_EQ (controller.getAccountEmail(), "");
        EXPECT_EQ (script.calls().size(), 1u) << "no catalogue request";
    }
}

TEST_F (SessionTest, NewSignInClearsTheOldMessageAtOnce)
{
    ScriptedTransport script;
    Controller controller (scriptedSettings (sandbox.root(), script));
    script.route ("/v1/auth/login", 401, R"({"error":{"code":"bad_credentials"}})");
    controller.signIn ("demo@quorvane.test", "wrong");
    ASSERT_TRUE (waitUntilIdle (controller));
    // Establishes that a refused sign-in does leave a text, so there is something for the next one
    // to clear.
    ASSERT_NE (controller.getStatusMessage(), "");

    // The transport and the gate are declared before the second controller and therefore outlive
    // it, along with work still on its pool.
    ScriptedTransport held;
    PoolGate gate;
    holdAt (held, gate, "/v1/auth/login", { 401, R"({"error":{"code":"bad_credentials"}})" });
    Controller second (scriptedSettings (sandbox.root(), held));
    second.setStatusMessage ("old text");

    second.signIn ("demo@quorvane.test", "wrong");
    // The login is held at the gate and the loop has not run since the call, so signIn itself must
    // have cleared the text.
    EXPECT_EQ (second.getStatusMessage(), "");
    EXPECT_EQ (second.getBusyCount(), 1);

    // Without this the request never ends and the wait below runs into its limit.
    gate.open();
    ASSERT_TRUE (waitUntilIdle (second));
    EXPECT_EQ (second.getStatusMessage(), "E-mail ou mot de passe incorrect.");
}

TEST_F (SessionTest, SignInWithoutTokensStillSignsIn)
{
    sandbox.setEnv ("QVZ_LANG", juce::String ("fr"));
    ScriptedTransport script;
    Controller controller (scriptedSettings (sandbox.root(), script));
    // A successful status with an empty object: the sign-in counts, but there is no token to send
    // afterwards.
    script.route ("/v1/auth/login", 200, "{}");
    script.route ("/v1/products", 401, R"({"error":{"code":"unauthorized"}})");

    controller.signIn ("demo@quorvane.test", "pw");
    ASSERT_TRUE (waitUntilIdle (controller));

    EXPECT_TRUE (controller.isSignedIn());
    EXPECT_TRUE (controller.isOffline()) << "the catalogue request fails without a token";
    // After the 401 there is neither an attempt to renew the session nor a request for the news.
    EXPECT_EQ (script.callLines(), juce::StringArray ({ "POST http://api.test/v1/auth/login []",
                                                        "GET http://api.test/v1/products?lang=fr []" }));
}

TEST_F (SessionTest, SignOutEndsTheSessionLocally)
{
    ScriptedTransport script;
    Controller controller (scriptedSettings (sandbox.root(), script));
    script.route ("/v1/auth/login", 200, tokens);
    script.route ("/v1/products", 200, R"({"products":[{"id":"a"}]})");
    script.route ("/v1/news", 200, R"({"news":[{"id":"n"}]})");
    controller.signIn ("demo@quorvane.test", "pw");
    ASSERT_TRUE (waitUntilIdle (controller));
    // Set by hand, because the successful sign-in leaves the text empty and its clearing would go
    // unnoticed.
    controller.setStatusMessage ("shown");
    const auto callsBefore = script.calls().size();

    controller.signOut();

    // The loop is not run between signOut and these checks, so the state must be complete when the
    // call returns.
    EXPECT_FALSE (controller.isSignedIn());
    EXPECT_FALSE (controller.getApi().hasAccessToken());
    EXPECT_EQ (controller.getApi().getRefreshToken(), "");
    EXPECT_EQ (controller.getAccountEmail(), "");
    EXPECT_EQ (controller.getStatusMessage(), "");
    EXPECT_EQ (controller.getProducts().size(), 1) << "the catalogue stays";
    EXPECT_EQ (controller.getNews().size(), 1);
    // Nothing was queued either, which fits the unchanged number of calls below.
    EXPECT_EQ (controller.getBusyCount(), 0);
    EXPECT_EQ (script.calls().size(), callsBefore) << "the server is not told";
}

TEST_F (SessionTest, RestoreWithEmptyStoreQueuesNothing)
{
    ScriptedTransport script;
    Controller controller (scriptedSettings (sandbox.root(), script));

    controller.restoreSession();

    // Where a credential store is in reach (always on Windows), looking into it is a task.
    if (! sessionStoreMayHoldSecrets())
    {
        EXPECT_EQ (controller.getBusyCount(), 0);
    }

    ASSERT_TRUE (waitUntilIdle (controller));
    // Being idle once does not rule out work that starts a little later, so the loop runs on
    // before the calls are counted.
    runMessageLoopFor (50);
    EXPECT_TRUE (script.calls().empty());
    EXPECT_FALSE (controller.isSignedIn());
}

TEST_F (SessionTest, SignUpBodyAndOutcome)
{
    struct Case
    {
        const char* name;
        const char* lang; // nullptr: unset
        bool newsletter;
        int status;
        const char* answer;
        const char* expectedBody;
        bool created;
        const char* message;
    };

    // The language is cut at the hyphen or underscore and lower-cased: "DE-at" becomes "de" and
    // "pt_BR" becomes "pt". An empty variable is sent as an empty text. Both 200 and 201 count as
    // created, and an error code without a text of its own, such as email_taken, appears inside
    // the general message.
    const Case cases[] = {
        { "created, German code with region",      "DE-at", true,  201, "{}",
         R"({"email": "new@quorvane.test", "password": " Long pass 1 ", "lang": "de", "newsletter": true})",
         true,  "Compte créé. Confirme ton e-mail (lien reçu), puis connecte-toi."                     },
        { "raw code the interface does not offer", "pt_BR", false, 200, "{}",
         R"({"email": "new@quorvane.test", "password": " Long pass 1 ", "lang": "pt", "newsletter": false})",
         true,  "Compte créé. Confirme ton e-mail (lien reçu), puis connecte-toi."                     },
        { "empty language variable",               "",      false, 409, R"({"error":{"code":"email_taken"}})",
         R"({"email": "new@quorvane.test", "password": " Long pass 1 ", "lang": "", "newsletter": false})",
         false, "Une erreur est survenue (email_taken)."                                               },
        { "refused data",                          "fr",    false, 400, R"({"error":{"code":"invalid_request"}})",
         R"({"email": "new@quorvane.test", "password": " Long pass 1 ", "lang": "fr", "newsletter": false})",
         false, "Données invalides. Vérifie l'e-mail (et 10 caractères minimum pour le mot de passe)." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Set before the controller is built, so each row's controller starts with its own
        // language.
        sandbox.setEnv ("QVZ_LANG", c.lang != nullptr ? std::optional<juce::String> (c.lang) : std::nullopt);
        ScriptedTransport script;
        PoolGate gate;
        // Holds the answer so that the empty text checked after signUp cannot be the work of the
        // outcome.
        holdAt (script, gate, "/v1/auth/register", { c.status, c.answer });
        Controller controller (scriptedSettings (sandbox.root(), script));
        controller.setStatusMessage ("old");

        controller.signUp (" New@Quorvane.Test ", " Long pass 1 ", c.newsletter);
        EXPECT_EQ (controller.getStatusMessage(), "") << "cleared before the request";
        gate.open();
        ASSERT_TRUE (waitUntilIdle (controller));

        ASSERT_EQ (script.calls().size(), 1u);
        EXPECT_EQ (script.callLines()[0], "POST http://api.test/v1/auth/register []");
        // The password goes out with its spaces, while the address is trimmed and lower-cased,
        // just as at sign-in.
        EXPECT_EQ (script.calls()[0].body, juce::String::fromUTF8 (c.expectedBody));
        EXPECT_EQ (controller.getStatusMessage(), juce::String::fromUTF8 (c.message));
        EXPECT_EQ (controller.takeAccountCreated(), c.created);
        // The first call hands the flag over and clears it, so the interface can react to a new
        // account exactly once.
        EXPECT_FALSE (controller.takeAccountCreated()) << "taken once";
        EXPECT_FALSE (controller.isSignedIn()) << "no session starts";
    }
}

TEST_F (SessionTest, FailedSignUpResetsAnUntakenAccountCreated)
{
    ScriptedTransport script;
    Controller controller (scriptedSettings (sandbox.root(), script));

    // Queued answers belong to no path, so each is laid down just before the request that is to
    // receive it.
    script.queue (201, "{}");
    controller.signUp ("a@quorvane.test", "long enough 1", false);
    ASSERT_TRUE (waitUntilIdle (controller));

    // The flag of the first sign-up has deliberately not been taken yet. If the refused attempt
    // left it standing, the interface would announce an account on the strength of the earlier
    // answer.
    script.queue (409, R"({"error":{"code":"email_taken"}})");
    controller.signUp ("a@quorvane.test", "long enough 1", false);
    ASSERT_TRUE (waitUntilIdle (controller));

    EXPECT_FALSE (controller.takeAccountCreated());
}

TEST_F (SessionTest, ForgotPasswordBodyAndOutcome)
{
    struct Case
    {
        const char* name;
        const char* typed;
        int status;
        const char* answer;
        const char* expectedBody;
        const char* message;
    };

    // An empty address is not stopped on this side; the request goes out and the server's refusal
    // supplies the text.
    const Case cases[] = {
        { "accepted",                   "  Who@Ever.TEST ", 202, "{}",                                      R"({"email": "who@ever.test", "lang": "de"})",
         "Si cette adresse existe, un lien de réinitialisation vient d'être envoyé."            },
        { "empty e-mail sent as it is", "",                 400, R"({"error":{"code":"invalid_request"}})", R"({"email": "", "lang": "de"})",
         "Données invalides. Vérifie l'e-mail (et 10 caractères minimum pour le mot de passe)." },
        { "no connection",              "who@ever.test",    0,   "",                                        R"({"email": "who@ever.test", "lang": "de"})",
         "Pas de connexion au serveur. Réessaie dans un instant."                               },
    };

    // Upper case here, lower case in the expected bodies.
    sandbox.setEnv ("QVZ_LANG", juce::String ("DE"));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScriptedTransport script;
        PoolGate gate;
        holdAt (script, gate, "/v1/auth/forgot-password", { c.status, c.answer });
        Controller controller (scriptedSettings (sandbox.root(), script));
        controller.setStatusMessage ("earlier text");

        controller.forgotPassword (c.typed);
        // The text is only worth reading once the request has really reached the gate; before
        // that, an unchanged text would prove nothing. Signing up differs, as it clears the text
        // at once.
        ASSERT_TRUE (runMessageLoopUntil ([&] { return gate.waiting() == 1; }));
        EXPECT_EQ (controller.getStatusMessage(), "earlier text") << "kept until the answer arrives";

        gate.open();
        ASSERT_TRUE (waitUntilIdle (controller));

        ASSERT_EQ (script.calls().size(), 1u);
        EXPECT_EQ (script.callLines()[0], "POST http://api.test/v1/auth/forgot-password []");
        EXPECT_EQ (script.calls()[0].body, juce::String::fromUTF8 (c.expectedBody));
        EXPECT_EQ (controller.getStatusMessage(), juce::String::fromUTF8 (c.message));
        // An accepted request must not be mistaken for a new account, although both end with a
        // text about an e-mail.
        EXPECT_FALSE (controller.takeAccountCreated());
    }
}

} // namespace pellory
