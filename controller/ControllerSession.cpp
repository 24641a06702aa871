/*
 * Opens, restores, renews and ends the customer's session. The public calls run on the message
 * thread; those that need the server or the saved secrets queue a run method through runAsync and
 * return at once, while signOut drops the session on the spot and leaves the stored secrets to the
 * pool. The two e-mail addresses are shared under stateLock. Around a token renewal the session
 * generation is read before and after, so that an answer for a session that has since changed is
 * dropped.
 */
#include "controller/Controller.h"
#include "text/Translate.h"
#include "text/Language.h"
#include "server/Email.h"
#include "server/ErrorMessages.h"
#include "server/JsonBody.h"
#include "server/SessionStore.h"
#include <utility>

namespace pellory
{
void Controller::restoreSession()
{
    JUCE_ASSERT_MESSAGE_THREAD
    // The store is asked on the pool: a credential store that is slow to answer never holds
    // up the window, and "Connexion…" shows meanwhile.
    if (sessionStoreMayHoldSecrets())
        runAsync ([this] { runRestore(); });
}

void Controller::signIn (const juce::String& email, const juce::String& password)
{
    JUCE_ASSERT_MESSAGE_THREAD
    setStatusMessage ({});
    // The job holds its own copies of both strings: the caller's references may be gone by the
    // time the pool runs it.
    runAsync ([this, email, password] { runSignIn (email, password); });
}

void Controller::signOut()
{
    JUCE_ASSERT_MESSAGE_THREAD
    api.clearTokens();

    // The keyring may take seconds to answer: the items go on the pool (uncounted: the form
    // shows no "Connexion…" for it), unless a sign-in since has stored a new session in them;
    // quitting first deletes them on the way out.
    secretsToDelete = true;
    // Queued after the flag is raised; the other way round a quick worker could find it false and
    // leave the old secrets stored.
    pool.addJob ([this] { deleteSignedOutSecrets(); });

    signedIn = false;
    offline = false;

    {
        const juce::ScopedLock sl (stateLock);
        accountEmail.clear();
        statusMessage.clear();
    }

    stateMayHaveChanged();
}

// The exchange reads and clears the flag in one step, so a second call deletes nothing. Under
// secretsLock this runs either before a sign-in saves its secrets, which then replace the deleted
// ones, or after it, when the flag is already false.
void Controller::deleteSignedOutSecrets()
{
    const std::lock_guard<std::mutex> l (secretsLock);

    if (secretsToDelete.exchange (false))
    {
        deleteSecret ("refresh");
        deleteSecret ("email");
    }
}

void Controller::signUp (const juce::String& email, const juce::String& password, bool newsletter)
{
    JUCE_ASSERT_MESSAGE_THREAD
    setStatusMessage ({});
    runAsync ([this, email, password, newsletter] { runSignUp (email, password, newsletter); });
}

void Controller::forgotPassword (const juce::String& email)
{
    JUCE_ASSERT_MESSAGE_THREAD
    runAsync ([this, email] { runForgotPassword (email); });
}

void Controller::runSignIn (const juce::String& typedEmail, const juce::String& password)
{
    const auto email = normaliseEmail (typedEmail);
    const auto response = api.login (email, password);

    if (! response.succeeded())
    {
        setStatusMessage (errorMessage (response.error));
        return;
    }

    {
        const juce::ScopedLock sl (stateLock);
        accountEmail = email;
    }

    {
        // The flag is lowered under the same lock as the saves: a deletion still queued from an
        // earlier sign-out then leaves the new token alone.
        const std::lock_guard<std::mutex> l (secretsLock);
        secretsToDelete = false;
        saveSecret ("refresh", api.getRefreshToken());
        saveSecret ("email", email);
    }

    // With the default period of 30 minutes and its 20 % jitter, this falls 24 to 36 minutes from
    // now.
    nextRefreshAt = nowMs() + jitteredRefreshPeriod();
    signedIn = true;
    runAsync ([this] { refreshCatalogue(); });
}

void Controller::runRestore()
{
    const auto refresh = loadSecret ("refresh");

    if (refresh.isEmpty())
        return;

    const auto email = normaliseEmail (loadSecret ("email"));
    const auto generation = api.getSessionGeneration();
    const bool renewed = api.restoreWith (refresh);

    // The session changed while the request was out. Its outcome belongs to the old one, so
    // neither the secrets nor the flags may follow it.
    if (api.getSessionGeneration() != generation)
        return;

    // A refused token is gone for good: the sign-in form shows, with the address already typed.
    if (! renewed && ! api.hasAccessToken() && api.getRefreshToken().isEmpty())
    {
        deleteSecret ("refresh");
        deleteSecret ("email");

        const juce::ScopedLock sl (stateLock);
        rememberedEmail = email;
        return;
    }

    // After a failed renewal the token in the store is still the one to try again, so it is left
    // as it is.
    if (renewed)
        saveSecret ("refresh", api.getRefreshToken());

    {
        const juce::ScopedLock sl (stateLock);
        accountEmail = email;
    }

    // Without a connection the session is kept and shown on the cached catalogue; the retries
    // of the schedule renew it once the server answers.
    const auto now = nowMs();
    nextRefreshAt = now + jitteredRefreshPeriod();
    nextRetryAt = now + offlineRetryMs;
    offline = ! renewed;
    signedIn = true;

    if (renewed)
        runAsync ([this] { refreshCatalogue(); });
}

// True when the tokens were renewed for a session that is still current. A failure is told apart
// by what the client still holds: no refresh token means it was refused and the session ends, a
// token still there means the session goes on offline.
bool Controller::renewSession()
{
    const auto generation = api.getSessionGeneration();
    const bool renewed = api.refreshTokens();

    if (api.getSessionGeneration() != generation)
        return false;

    if (renewed)
    {
        saveSecret ("refresh", api.getRefreshToken());
        return true;
    }

    if (api.getRefreshToken().isEmpty())
        endRefusedSession();
    else
        offline = true;

    return false;
}

// The address moves from the account to the sign-in form, where takeRememberedEmail() hands it
// out. The flags are lowered before the state is announced, so that what gets published is already
// signed out.
void Controller::endRefusedSession()
{
    deleteSecret ("refresh");
    deleteSecret ("email");

    {
        const juce::ScopedLock sl (stateLock);
        rememberedEmail = std::exchange (accountEmail, {});
    }

    offline = false;
    signedIn = false;
    stateMayHaveChanged();
}

// Reading clears the flag, so one new account is reported once.
bool Controller::takeAccountCreated() noexcept
{
    JUCE_ASSERT_MESSAGE_THREAD
    return accountCreated.exchange (false);
}

juce::String Controller::takeRememberedEmail()
{
    JUCE_ASSERT_MESSAGE_THREAD
    const juce::ScopedLock sl (stateLock);
    return std::exchange (rememberedEmail, {});
}

void Controller::runSignUp (const juce::String& email, const juce::String& password, bool newsletter)
{
    const auto body = makeJsonObject ({
        { "email",      normaliseEmail (email) },
        { "password",   password               },
        { "lang",       requestLanguageCode()  },
        { "newsletter", newsletter             }
    });

    const auto response = api.postJson ("/v1/auth/register", body);
    // A failed attempt also lowers the flag, which withdraws an earlier success not yet taken.
    accountCreated = response.succeeded();

    setStatusMessage (response.succeeded()
                          ? TRANS ("Compte créé. Confirme ton e-mail (lien reçu), puis connecte-toi.")
                          : errorMessage (response.error));
}

void Controller::runForgotPassword (const juce::String& email)
{
    const auto body = makeJsonObject ({
        { "email", normaliseEmail (email) },
        { "lang",  requestLanguageCode()  }
    });

    const auto response = api.postJson ("/v1/auth/forgot-password", body);

    // Success means that the request was accepted, not that the account exists, hence the
    // conditional wording.
    setStatusMessage (response.succeeded()
                          ? TRANS ("Si cette adresse existe, un lien de réinitialisation vient d'être envoyé.")
                          : errorMessage (response.error));
}

} // namespace pellory
