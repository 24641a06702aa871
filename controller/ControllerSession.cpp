#include "controller/Controller.h"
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
    // The store is asked on the pool: a credential store that is slow to answer never holds
    // up the window, and "Connexion…" shows meanwhile.
    if (sessionStoreMayHoldSecrets())
        runAsync ([this] { runRestore(); });
}

void Controller::signIn (const juce::String& email, const juce::String& password)
{
    setStatusMessage ({});
    runAsync ([this, email, password] { runSignIn (email, password); });
}

void Controller::signOut()
{
    api.clearTokens();
    deleteSecret ("refresh");
    deleteSecret ("email");
    signedIn = false;
    offline = false;

    {
        const juce::ScopedLock sl (stateLock);
        accountEmail.clear();
        statusMessage.clear();
    }

    stateMayHaveChanged();
}

void Controller::signUp (const juce::String& email, const juce::String& password, bool newsletter)
{
    setStatusMessage ({});
    runAsync ([this, email, password, newsletter] { runSignUp (email, password, newsletter); });
}

void Controller::forgotPassword (const juce::String& email)
{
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

    saveSecret ("refresh", api.getRefreshToken());
    saveSecret ("email", email);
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

juce::String Controller::takeRememberedEmail()
{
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

    setStatusMessage (response.succeeded()
                          ? TRANS ("Si cette adresse existe, un lien de réinitialisation vient d'être envoyé.")
                          : errorMessage (response.error));
}

} // namespace pellory
