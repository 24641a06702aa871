#pragma once

#include <juce_core/juce_core.h>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace pellory
{
/** One raw HTTP exchange. */
struct HttpResponse
{
    int status = 0; // 0 when no connection could be made
    juce::String body;
};

/** What every API request returns. */
struct ApiResponse
{
    int status = 0;
    juce::var json;     // void when the body is empty or not JSON
    juce::String error; // "network" for status 0, else the body's error.code (may be empty)

    bool succeeded() const noexcept { return status >= 200 && status <= 299; }
};

using Transport = std::function<HttpResponse (const juce::String& method,
                                              const juce::String& url,
                                              const juce::String& body,
                                              const juce::String& bearerToken)>;

/** Every exchange with the web API: JSON bodies, bearer tokens, one renewal on 401.
    All operations block and are meant for the Controller's pool threads. */
class ApiClient
{
public:
    explicit ApiClient (juce::String baseUrl, Transport transport = makeDefaultTransport());

    /** The transport over juce::URL (10 s connection time-out, body read whole). */
    static Transport makeDefaultTransport();

    ApiResponse getJson (const juce::String& path);
    ApiResponse postJson (const juce::String& path, const juce::var& body);
    ApiResponse login (const juce::String& email, const juce::String& password);
    bool refreshTokens();
    bool restoreWith (const juce::String& token);
    void clearTokens();
    bool hasAccessToken() const;
    juce::String getRefreshToken() const;

    const juce::String& getBaseUrl() const noexcept { return baseUrl; }

private:
    ApiResponse send (const juce::String& method, const juce::String& path,
                      const juce::String& bodyText, bool withBearer,
                      juce::String* tokenUsed = nullptr);
    ApiResponse sendWithRenewal (const juce::String& method, const juce::String& path,
                                 const juce::String& bodyText);
    bool renewAfterRejectionOf (const juce::String& rejectedToken);

    const juce::String baseUrl;
    Transport transport;
    juce::CriticalSection tokenLock;
    juce::String accessToken;
    juce::String refreshToken;

    // Requests refused together share one renewal: the server rotates refresh tokens, so a
    // second renewal with the same token would be refused and end the session.
    std::mutex renewalMutex;
    std::condition_variable renewalDone;
    bool renewalInFlight = false;

    JUCE_DECLARE_NON_COPYABLE (ApiClient)
};

} // namespace pellory
