#pragma once

#include <juce_core/juce_core.h>
#include <condition_variable>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>
#include <optional>
#include <type_traits>

namespace pellory
{
/** One raw HTTP exchange. */
struct HttpResponse
{
    int status = 0; // 0 when no whole answer arrived: no connection, a time-out, a cut answer
    juce::String body;
    bool tooLarge = false; // the answer passed the size limit and was dropped
    bool redirectRefused = false; // status 0: a redirect the transport would not follow
    juce::StringPairArray headers {}; // the answer's headers; names compare without case
};

/** What every API request returns. */
struct ApiResponse
{
    int status = 0;
    juce::var json; // void when the body is empty or not JSON
    juce::String error; // "network" for status 0 ("redirect_refused" for a redirect not
        // followed), "invalid_data" for an answer past the JSON limits, else the body's
        // error.code (may be empty)
    juce::String etag {}, lastModified {}; // the answer's validators, empty when absent or unusable

    bool succeeded() const noexcept { return status >= 200 && status <= 299; }
    bool notModified() const noexcept { return status == 304; }
};

/** What a conditional GET sends back: the validators of the last answer to the same request. */
struct Validators
{
    juce::String etag, lastModified;
};

/** One exchange: method, full URL, body, bearer token (may be empty) and any further request
    headers ("Name: value"). Callables that take the first four only are accepted too and never
    see further headers. */
class Transport
{
public:
    using Function = std::function<HttpResponse (const juce::String& method, const juce::String& url,
                                                 const juce::String& body, const juce::String& bearerToken,
                                                 const juce::StringArray& headers)>;

    Transport() = default;
    Transport (std::nullptr_t) {}

    template <typename F, std::enable_if_t<std::is_invocable_r_v<HttpResponse, F&, const juce::String&, const juce::String&, const juce::String&, const juce::String&, const juce::StringArray&>, int> = 0>
    Transport (F f) : function (std::move (f))
    {}

    template <typename F, std::enable_if_t<! std::is_invocable_r_v<HttpResponse, F&, const juce::String&, const juce::String&, const juce::String&, const juce::String&, const juce::StringArray&>
                                               && std::is_invocable_r_v<HttpResponse, F&, const juce::String&, const juce::String&, const juce::String&, const juce::String&>,
                                           int> = 0>
    Transport (F f)
        : function ([f = std::move (f)] (const juce::String& m, const juce::String& u, const juce::String& b,
                                         const juce::String& t, const juce::StringArray&) mutable { return f (m, u, b, t); })
    {
    }

    explicit operator bool() const noexcept { return static_cast<bool> (function); }

    HttpResponse operator() (const juce::String& method, const juce::String& url, const juce::String& body,
                             const juce::String& bearerToken, const juce::StringArray& headers = {}) const
    {
        return function (method, url, body, bearerToken, headers);
    }

private:
    Function function;
};

/** A Retry-After value (delay seconds or an HTTP date) as seconds from now, at most
    maxRetryAfterSeconds; nothing when unreadable. A date in the past is 0. */
std::optional<int> retryAfterSeconds (const juce::String& value, juce::int64 nowSecondsSince1970);

constexpr int maxRetryAfterSeconds = 3600;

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

    /** The same, conditional on the validators given (304 when nothing changed). */
    ApiResponse getJson (const juce::String& path, const Validators& validators);

    /** When the server last asked, with a 429 or 503 and Retry-After, to be left alone until
        (juce::Time::currentTimeMillis); 0 when it never did. */
    juce::int64 getQuietUntil() const noexcept { return quietUntil.load(); }

    /** True for a renewal status that ends the session: the server refused the token. No
        answer, a time-out, a server error or a request to wait keep it for a later try. */
    static bool refusesToken (int status) noexcept;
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
                      juce::String* tokenUsed = nullptr, std::atomic<bool>* cancel = nullptr,
                      const juce::StringArray& headers = {});
    ApiResponse sendWithRenewal (const juce::String& method, const juce::String& path,
                                 const juce::String& bodyText, std::atomic<bool>* cancel = nullptr,
                                 const juce::StringArray& headers = {});
    bool renewAfterRejectionOf (const juce::String& rejectedToken);

    const juce::String baseUrl;
    const std::shared_ptr<std::atomic<bool>> stopFlag = std::make_shared<std::atomic<bool>> (false);
    Transport transport;

    // The cancel flags of the requests under way, raised by stop().
    std::mutex cancelLock;
    std::vector<std::atomic<bool>*> cancelFlags;
    std::atomic<juce::uint64> sessionGeneration { 0 };
    std::atomic<juce::int64> quietUntil { 0 };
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
