/*
 * Sends JSON requests to one server and keeps the access and refresh tokens of the session.
 * Requests made with getJson and postJson go through sendWithRenewal, which sends with the access
 * token and, on a 401, has the tokens renewed and tries once more. send does the single exchange
 * through the transport and turns the raw answer into parsed JSON and an error code. tokenLock
 * guards the tokens, renewalMutex lets one renewal run at a time, and cancelLock guards the flags
 * that stop() raises; no lock is held while a request is on its way.
 */
#include "server/ApiClient.h"
#include "model/JsonValue.h"
#include "model/LogText.h"
#include "model/OutsideText.h"
#include "model/BoundedJson.h"
#include "net/HttpDate.h"
#include "net/HttpTransport.h"
#include "server/JsonBody.h"
#include <algorithm>

namespace pellory
{
// The default transport is given stopFlag here, so stopFlag must be declared before transport in
// the class to exist by then.
ApiClient::ApiClient (juce::String base, Transport t)
    : baseUrl (std::move (base)),
      transport (t ? std::move (t) : makeDefaultTransport (stopFlag)) {}

namespace
{
// The cancel flag of the request this thread is sending. Transports are plain functions of the
// exchange, and an exchange runs whole on the thread that sends it, so the flag rides here.
thread_local const std::atomic<bool>* requestCancel = nullptr;

/** Keeps an answer's body in memory, up to the JSON size limit. */
class BodyCollector : public HttpReceiver
{
public:
    bool begin (int, juce::int64 contentLength, const juce::String&) override
    {
        // An announced length over the limit is refused before any byte is read. A length of -1
        // passes, and receive() then counts the bytes as they come.
        tooLarge = contentLength > JsonLimits::maxBytes;
        return ! tooLarge;
    }

    bool receive (const void* data, size_t size) override
    {
        if ((juce::int64) (bytes.getDataSize() + size) > JsonLimits::maxBytes)
        {
            tooLarge = true;
            return false;
        }

        return bytes.write (data, size);
    }

    juce::MemoryOutputStream bytes; // grows by doubling
    bool tooLarge = false;
};
} // namespace

Transport ApiClient::makeDefaultTransport (std::shared_ptr<const std::atomic<bool>> stop)
{
    // The function shares ownership of the stop flag, so a copy of it stays valid without the
    // client.
    return [stop] (const juce::String& method, const juce::String& url, const juce::String& body,
                   const juce::String& bearerToken, const juce::StringArray& headers) {
        HttpRequest request;
        request.method = method == "POST" ? "POST" : "GET";
        request.url = url;
        request.body = request.method == "POST" ? body : juce::String();
        request.headers.add ("Content-Type: application/json");

        if (bearerToken.isNotEmpty())
            request.headers.add ("Authorization: Bearer " + bearerToken);

        request.headers.addArray (headers);

        request.totalTimeoutSeconds = 300;
        // stop() raises a request's own flag too, so that one is enough.
        request.cancel = requestCancel != nullptr ? requestCancel : stop.get();

        BodyCollector collector;
        const auto result = performHttp (request, collector);

        HttpResponse response;
        response.tooLarge = collector.tooLarge;
        response.redirectRefused = result.outcome == HttpOutcome::redirectRefused;

        // Any other outcome leaves the status unset, even if a status line arrived: an answer that
        // broke off halfway is treated as no answer.
        if (result.outcome == HttpOutcome::complete)
        {
            response.status = result.status;
            response.body = textFromBytes (collector.bytes.getData(), collector.bytes.getDataSize());
            response.headers = result.headers;
        }
        else if (collector.tooLarge)
        {
            // The status is passed on so that send reports invalid_data rather than a network
            // failure.
            response.status = result.status;
        }

        return response;
    };
}

// Ends requests under way and refuses later ones. The flag is stored under cancelLock because send
// registers its cancel flags under the same lock; otherwise one added at this moment could be
// missed.
void ApiClient::stop()
{
    const std::lock_guard<std::mutex> l (cancelLock);
    stopFlag->store (true);

    for (auto* flag : cancelFlags)
        flag->store (true);
}

namespace
{
/** A validator as the server wrote it, if it can go back in a request header as it is. */
juce::String usableValidator (const juce::String& value)
{
    if (value.length() > 256)
        return {};

    // Control characters, among them line breaks that would start a new header, and anything
    // outside ASCII make the whole value unusable; it is dropped, not repaired.
    for (auto p = value.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p < 0x20 || *p >= 0x7f)
            return {};

    return value;
}
} // namespace

// Reads both forms of Retry-After. "120" gives 120; a date one minute after now gives 60, and one
// in the past gives 0. Other text, such as "-5" or more than 12 digits, gives nothing. The result
// is capped at maxRetryAfterSeconds.
std::optional<int> retryAfterSeconds (const juce::String& value, juce::int64 nowSecondsSince1970)
{
    const auto text = value.trim();
    juce::int64 seconds = 0;

    if (text.isNotEmpty() && text.length() <= 12 && text.containsOnly ("0123456789"))
        seconds = text.getLargeIntValue();
    else if (const auto date = parseHttpDate (text))
        seconds = juce::jmax ((juce::int64) 0, *date - nowSecondsSince1970);
    else
        return std::nullopt;

    return (int) juce::jmin ((juce::int64) maxRetryAfterSeconds, seconds);
}

// True for an answer that condemns the token itself, such as 400 or 401. A time-out (408), a call
// to slow down (429), a server error or no answer (0) says nothing about the token.
bool ApiClient::refusesToken (int status) noexcept
{
    return status >= 400 && status <= 499 && status != 408 && status != 429;
}

ApiResponse ApiClient::send (const juce::String& method, const juce::String& path,
                             const juce::String& bodyText, bool withBearer, juce::String* tokenUsed,
                             std::atomic<bool>* cancel, const juce::StringArray& headers)
{
    juce::String token;

    if (withBearer)
    {
        // The token is copied so that the lock is not held during the exchange. tokenUsed tells
        // the caller which one went out, as the stored token may change meanwhile.
        const juce::ScopedLock sl (tokenLock);
        token = accessToken;
    }

    if (tokenUsed != nullptr)
        *tokenUsed = token;

    ApiResponse response;

    if (isStopping())
    {
        response.error = "network";
        return response;
    }

    HttpResponse raw;

    if (cancel == nullptr)
    {
        raw = transport (method, baseUrl + path, bodyText, token, headers);
    }
    else
    {
        {
            const std::lock_guard<std::mutex> l (cancelLock);

            // Registered under the lock stop() takes: a stop either sees the flag or came before.
            if (stopFlag->load())
                cancel->store (true);

            cancelFlags.push_back (cancel);
        }

        // Set only around the call: a later request on this thread without a flag of its own must
        // fall back to the stop flag, not to a pointer that may be dead.
        requestCancel = cancel;
        raw = transport (method, baseUrl + path, bodyText, token, headers);
        requestCancel = nullptr;

        const std::lock_guard<std::mutex> l (cancelLock);
        // The caller owns the flag, so it is taken off the list before send returns and stop()
        // cannot write to it afterwards. Only one entry is erased, which keeps a second request
        // that shares the flag registered.
        cancelFlags.erase (std::find (cancelFlags.begin(), cancelFlags.end(), cancel));
    }

    // A cancelled request is no failure worth a log line.
    if (raw.status == 0 && cancel != nullptr && cancel->load())
    {
        response.error = "network";
        return response;
    }

    // Records until when the server asked for quiet, in milliseconds: a wait of 120 moves it to
    // now plus 120000.
    if (raw.status == 429 || raw.status == 503)
        if (const auto wait = retryAfterSeconds (raw.headers.getValue ("Retry-After", {}), juce::Time::currentTimeMillis() / 1000))
            quietUntil = juce::Time::currentTimeMillis() + (juce::int64) *wait * 1000;

    const auto parsed = raw.tooLarge ? std::optional<juce::var>() : parseBoundedJson (raw.body);

    // Returns before the status is copied, so a 401 with an unreadable body does not start a
    // renewal.
    if (raw.status != 0 && ! parsed.has_value())
    {
        // Too large, too deep or too wide: a broken answer, never taken for the server's word.
        response.error = "invalid_data";
        logFailure (method, path, raw.status, response.error);
        return response;
    }

    response.status = raw.status;
    response.json = parsed.value_or (juce::var());
    // Once a status arrived the code comes from the body's error object; the other two codes are
    // made up here for requests that got no usable answer.
    response.error = raw.status != 0       ? jsonText (response.json["error"]["code"])
                     : raw.redirectRefused ? juce::String ("redirect_refused")
                                           : juce::String ("network");
    response.etag = usableValidator (raw.headers.getValue ("ETag", {}));
    response.lastModified = usableValidator (raw.headers.getValue ("Last-Modified", {}));

    if (raw.status == 0 || raw.status >= 400)
        logFailure (method, path, raw.status, response.error);

    return response;
}

void ApiClient::logFailure (const juce::String& method, const juce::String& path, int status, const juce::String& error)
{
    // The path without its query, the status and the code: never a header, a body or a token.
    juce::Logger::writeToLog ("request failed: " + method + " " + logSafe (path.upToFirstOccurrenceOf ("?", false, false))
                              + ": status " + juce::String (status) + ", error " + logSafe (error, 40));
}

ApiResponse ApiClient::sendWithRenewal (const juce::String& method, const juce::String& path,
                                        const juce::String& bodyText, std::atomic<bool>* cancel,
                                        const juce::StringArray& headers)
{
    juce::String rejectedToken;
    // The rejected token is kept for the renewal to compare with. The second try happens at most
    // once, so another 401 goes to the caller as it is.
    auto response = send (method, path, bodyText, true, &rejectedToken, cancel, headers);

    if (response.status == 401 && (cancel == nullptr || ! cancel->load()) && renewAfterRejectionOf (rejectedToken))
        response = send (method, path, bodyText, true, nullptr, cancel, headers);

    return response;
}

// Lets many refused requests share one renewal. Say two requests are refused with token A: the
// first renews and stores B, while the second waits, finds B instead of A and returns true without
// a renewal of its own. If the first one failed, the second finds no newer token and tries for
// itself.
bool ApiClient::renewAfterRejectionOf (const juce::String& rejectedToken)
{
    {
        std::unique_lock<std::mutex> lock (renewalMutex);
        renewalDone.wait (lock, [this] { return ! renewalInFlight; });

        // Renewed by another request since this one was refused: its new token is the answer.
        const juce::ScopedLock sl (tokenLock);

        if (accessToken.isNotEmpty() && accessToken != rejectedToken)
            return true;

        // Set under the mutex that the wait above used, so two threads cannot both start a
        // renewal.
        renewalInFlight = true;
    }

    // Runs without either lock, since it waits for the network; the flag keeps the others out
    // meanwhile.
    const auto renewed = refreshTokens();

    {
        const std::lock_guard<std::mutex> lock (renewalMutex);
        renewalInFlight = false;
    }

    // Wakes all waiters, as each has to compare its own rejected token with the stored one.
    renewalDone.notify_all();
    return renewed;
}

ApiResponse ApiClient::getJson (const juce::String& path)
{
    return sendWithRenewal ("GET", path, {});
}

ApiResponse ApiClient::getJson (const juce::String& path, std::atomic<bool>& cancel)
{
    return sendWithRenewal ("GET", path, {}, &cancel);
}

ApiResponse ApiClient::getJson (const juce::String& path, const Validators& validators)
{
    juce::StringArray headers;

    // The same check as on arrival, whatever the caller did with the value in between; an unusable
    // validator just leaves its header out.
    if (const auto etag = usableValidator (validators.etag); etag.isNotEmpty())
        headers.add ("If-None-Match: " + etag);

    if (const auto date = usableValidator (validators.lastModified); date.isNotEmpty())
        headers.add ("If-Modified-Since: " + date);

    return sendWithRenewal ("GET", path, {}, nullptr, headers);
}

ApiResponse ApiClient::postJson (const juce::String& path, const juce::var& body)
{
    // A void body is sent as an empty object, so the server still gets valid JSON.
    const auto object = body.isVoid() ? juce::var (new juce::DynamicObject()) : body;
    return sendWithRenewal ("POST", path, toOneLineJson (object));
}

ApiResponse ApiClient::login (const juce::String& email, const juce::String& password)
{
    const auto body = makeJsonObject ({
        { "email",    email    },
        { "password", password }
    });
    // Sent without a token and without renewal: a 401 here answers the sign-in itself, not an
    // expired token.
    auto response = send ("POST", "/v1/auth/login", toOneLineJson (body), false);

    if (response.succeeded())
    {
        // Both tokens change under one lock, so no reader sees the new one beside the old.
        const juce::ScopedLock sl (tokenLock);
        accessToken = jsonText (response.json["access_token"]);
        refreshToken = jsonText (response.json["refresh_token"]);
    }

    return response;
}

// Trades the refresh token for a new pair and returns true only if the new pair was stored. False
// can mean either a session that is over or one that may still be renewed later; the stored
// refresh token shows which.
bool ApiClient::refreshTokens()
{
    juce::String token;
    juce::uint64 generation = 0;
    {
        const juce::ScopedLock sl (tokenLock);
        token = refreshToken;
        // Read together with the token, so the number belongs to the same session. clearTokens
        // raises it, which is how the check after the exchange notices a sign-out.
        generation = sessionGeneration.load();
    }

    if (token.isEmpty())
        return false;

    const auto body = makeJsonObject ({
        { "refresh_token", token }
    });
    // Must be plain send: through sendWithRenewal a 401 would wait for the renewal in flight,
    // which is this one, and never return.
    const auto response = send ("POST", "/v1/auth/refresh", toOneLineJson (body), false);

    const juce::ScopedLock sl (tokenLock);

    // Signed out while the renewal was on its way: its tokens belong to a session that is over.
    if (sessionGeneration.load() != generation)
        return false;

    if (response.succeeded())
    {
        accessToken = jsonText (response.json["access_token"]);
        refreshToken = jsonText (response.json["refresh_token"]);
        return true;
    }

    // Refused: the session is over. No connection, a server error or a request to wait: it
    // survives for a later try.
    if (refusesToken (response.status))
    {
        accessToken.clear();
        refreshToken.clear();
    }

    return false;
}

// Starts from a token kept from an earlier session. If the server cannot be reached the result is
// false but the token stays, so a later request can renew with it; if the server refuses it, it is
// cleared.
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
    // Raised under the same lock as the clearing, so a renewal on its way cannot put its tokens
    // back after the sign-out.
    ++sessionGeneration;
    accessToken.clear();
    refreshToken.clear();
}

bool ApiClient::hasAccessToken() const
{
    // Tells only that a token is stored; whether the server still accepts it shows on the next
    // request.
    const juce::ScopedLock sl (tokenLock);
    return accessToken.isNotEmpty();
}

juce::String ApiClient::getRefreshToken() const
{
    // Returns a copy. Each successful renewal replaces the stored token, so a copy taken earlier
    // may be out of date.
    const juce::ScopedLock sl (tokenLock);
    return refreshToken;
}

} // namespace pellory
