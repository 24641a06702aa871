#include "server/ApiClient.h"
#include "server/JsonBody.h"

namespace pellory
{
ApiClient::ApiClient (juce::String base, Transport t)
    : baseUrl (std::move (base)), transport (std::move (t)) {}

Transport ApiClient::makeDefaultTransport()
{
    return [] (const juce::String& method, const juce::String& url,
               const juce::String& body, const juce::String& bearerToken)
    {
        HttpResponse response;

        juce::String headers ("Content-Type: application/json");

        if (bearerToken.isNotEmpty())
            headers << "\r\nAuthorization: Bearer " << bearerToken;

        const bool isPost = method == "POST";

        auto options = juce::URL::InputStreamOptions (isPost ? juce::URL::ParameterHandling::inPostData
                                                             : juce::URL::ParameterHandling::inAddress)
                           .withExtraHeaders (headers)
                           .withConnectionTimeoutMs (10000)
                           .withStatusCode (&response.status);

        juce::URL target (url);

        if (isPost)
            target = target.withPOSTData (body);

        if (auto stream = target.createInputStream (options))
            response.body = stream->readEntireStreamAsString();

        return response;
    };
}

ApiResponse ApiClient::send (const juce::String& method, const juce::String& path,
                             const juce::String& bodyText, bool withBearer, juce::String* tokenUsed)
{
    juce::String token;

    if (withBearer)
    {
        const juce::ScopedLock sl (tokenLock);
        token = accessToken;
    }

    if (tokenUsed != nullptr)
        *tokenUsed = token;

    const auto raw = transport (method, baseUrl + path, bodyText, token);

    ApiResponse response;
    response.status = raw.status;
    response.json = juce::JSON::parse (raw.body);
    response.error = raw.status == 0 ? juce::String ("network")
                                     : response.json["error"]["code"].toString();
    return response;
}

ApiResponse ApiClient::sendWithRenewal (const juce::String& method, const juce::String& path,
                                        const juce::String& bodyText)
{
    juce::String rejectedToken;
    auto response = send (method, path, bodyText, true, &rejectedToken);

    if (response.status == 401 && renewAfterRejectionOf (rejectedToken))
        response = send (method, path, bodyText, true);

    return response;
}

bool ApiClient::renewAfterRejectionOf (const juce::String& rejectedToken)
{
    {
        std::unique_lock<std::mutex> lock (renewalMutex);
        renewalDone.wait (lock, [this] { return ! renewalInFlight; });

        // Renewed by another request since this one was refused: its new token is the answer.
        const juce::ScopedLock sl (tokenLock);

        if (accessToken.isNotEmpty() && accessToken != rejectedToken)
            return true;

        renewalInFlight = true;
    }

    const auto renewed = refreshTokens();

    {
        const std::lock_guard<std::mutex> lock (renewalMutex);
        renewalInFlight = false;
    }

    renewalDone.notify_all();
    return renewed;
}

ApiResponse ApiClient::getJson (const juce::String& path)
{
    return sendWithRenewal ("GET", path, {});
}

ApiResponse ApiClient::postJson (const juce::String& path, const juce::var& body)
{
    const auto object = body.isVoid() ? juce::var (new juce::DynamicObject()) : body;
    return sendWithRenewal ("POST", path, toOneLineJson (object));
}

ApiResponse ApiClient::login (const juce::String& email, const juce::String& password)
{
    const auto body = makeJsonObject ({ { "email", email }, { "password", password } });
    auto response = send ("POST", "/v1/auth/login", toOneLineJson (body), false);

    if (response.succeeded())
    {
        const juce::ScopedLock sl (tokenLock);
        accessToken = response.json["access_token"].toString();
        refreshToken = response.json["refresh_token"].toString();
    }

    return response;
}

bool ApiClient::refreshTokens()
{
    juce::String token;
    {
        const juce::ScopedLock sl (tokenLock);
        token = refreshToken;
    }

    if (token.isEmpty())
        return false;

    const auto body = makeJsonObject ({ { "refresh_token", token } });
    const auto response = send ("POST", "/v1/auth/refresh", toOneLineJson (body), false);

    const juce::ScopedLock sl (tokenLock);

    if (response.succeeded())
    {
        accessToken = response.json["access_token"].toString();
        refreshToken = response.json["refresh_token"].toString();
        return true;
    }

    // Refused: the session is over. No connection: it survives for a later try.
    if (response.status != 0)
    {
        accessToken.clear();
        refreshToken.clear();
    }

    return false;
}

bool ApiClient::restoreWith (const juce::String& token)
{
    {
        const juce::ScopedLock sl (tokenLock);
        refreshToken = token;
    }

    return refreshTokens();
}

void ApiClient::clearTokens()
{
    const juce::ScopedLock sl (tokenLock);
    accessToken.clear();
    refreshToken.clear();
}

bool ApiClient::hasAccessToken() const
{
    const juce::ScopedLock sl (tokenLock);
    return accessToken.isNotEmpty();
}

juce::String ApiClient::getRefreshToken() const
{
    const juce::ScopedLock sl (tokenLock);
    return refreshToken;
}

} // namespace pellory
