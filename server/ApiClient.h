#pragma once

#include <juce_core/juce_core.h>
#include <condition_variable>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace pellory
{
/** One raw HTTP exchange. */
struct HttpResponse
{
    int status = 0; // 0 when no whole answer arrived: no connection, a time-out, a cut answer
    juce::String body;
    bool tooLarge = false; // the answer passed the size limit and was dropped
    bool redirectRefused = false; // status 0: a redirect the transport would not follow
};

/** What every API request returns. */
struct ApiResponse
{
    int status = 0;
    juce::var json; // void when the body is empty or not JSON
    juce::String error; // "network" for status 0 ("redirect_refused" for a redirect not
        // followed), "invalid_data" for an answer past the JSON limits, else the body's
        // error.code (may be empty)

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
    /** An empty transport means the default one, which stop() can interrupt. */
    explicit ApiClient (juce::String baseUrl, Transport transport = {});

    /** The platform's HTTP transport: 10 s to connect, 30 s without a byte or 300 s in all end
        the exchange, answers above the JSON size limit are dropped, and raising the flag (if
        given) stops an exchange at once. */
    static Transport makeDefaultTransport (std::shared_ptr<const std::atomic<bool>> stopFlag = {});

    /** Ends every exchange under way through the default transport and refuses new ones; for
        shutting down. Raises the cancel flag of every request that carries one. */
    void stop();
    bool isStopping() const noexcept { return stopFlag->load(); }

    /** Counts sign-outs: a renewal started under an older number stores nothing. */
    juce::uint64 getSessionGeneration() const noexcept { return sessionGeneration.load(); }

    ApiResponse getJson (const juce::String& path);

    /** The same, ended at once (status 0, "network") when `cancel` rises: for a request that
        belongs to a job the user may cancel. stop() raises the flag too. A renewal of the
        session on the way is never cut by it. */
    ApiResponse getJson (const juce::String& path, std::atomic<bool>& cancel);
    ApiResponse postJson (const juce::String& path, const juce::var& body);
    ApiResponse login (const juce::String& email, const juce::String& password);
    bool refreshTokens();
    bool restoreWith (const juce::String& token);
    void clearTokens();
    bool hasAccessToken() const;
    juce::String getRefreshToken() const;

    const juce::String& getBaseUrl() const noexcept { return baseUrl; }

private:
    static void logFailure (const juce::String& method, const juce::String& path, int status, const juce::String& error);
    ApiResponse send (const juce::String& method, const juce::String& path,
                      const juce::String& bodyText, bool withBearer,
                      juce::String* tokenUsed = nullptr, std::atomic<bool>* cancel = nullptr);
    ApiResponse sendWithRenewal (const juce::String& method, const juce::String& path,
                                 const juce::String& bodyText, std::atomic<bool>* cancel = nullptr);
    bool renewAfterRejectionOf (const juce::String& rejectedToken);

    const juce::String baseUrl;
    const std::shared_ptr<std::atomic<bool>> stopFlag = std::make_shared<std::atomic<bool>> (false);
    Transport transport;

    // The cancel flags of the requests under way, raised by stop().
    std::mutex cancelLock;
    std::vector<std::atomic<bool>*> cancelFlags;
    std::atomic<juce::uint64> sessionGeneration { 0 };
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
