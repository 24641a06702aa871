#pragma once

#include <juce_core/juce_core.h>
#include <atomic>

namespace pellory
{
/** One HTTP exchange as the hub's transport performs it. */
struct HttpRequest
{
    juce::String method { "GET" }; // "POST" sends the body; anything else is a GET
    juce::String url;
    juce::String body;
    juce::StringArray headers; // "Name: value"
    juce::int64 rangeStart = 0; // above 0: asks for the bytes from this offset on
    juce::int64 rangeEnd = -1; // 0 or above: asks for the bytes rangeStart to rangeEnd, both included
    int connectTimeoutMs = 10000;
    int stallTimeoutSeconds = 30; // no byte for this long ends the exchange
    int totalTimeoutSeconds = 0; // 0: no limit on the whole exchange
    const std::atomic<bool>* cancel = nullptr; // raised from any thread: the exchange stops at once
};

/** Takes the answer of an exchange as it arrives, on the thread that performs it. */
class HttpReceiver
{
public:
    virtual ~HttpReceiver() = default;

    /** Once, with the final status and headers, before any byte of the body.
        contentLength is -1 when the server announced none. False stops the exchange. */
    virtual bool begin (int status, juce::int64 contentLength, const juce::String& contentRange) = 0;

    /** Each piece of the body in order. False stops the exchange. */
    virtual bool receive (const void* data, size_t size) = 0;
};

enum class HttpOutcome
{
    complete, // the whole answer arrived, whatever its status
    failed, // no connection, a time-out, or an answer that ended early
    cancelled, // the cancel flag was raised
    refusedByReceiver, // the receiver returned false
    redirectRefused // a redirect not followed: see mayFollowRedirect, or more than five in a row
};

struct HttpResult
{
    HttpOutcome outcome = HttpOutcome::failed;
    int status = 0; // the final status, 0 when none arrived
    juce::StringPairArray headers {}; // of the final answer, when complete; names compare without case
};

/** Whether an exchange goes on from one address to the one a redirect names: only to http or
    https, never from https to http, and a request that carries a body stays within its origin
    (scheme, host and port), so a sign-in never sends its password elsewhere. */
bool mayFollowRedirect (const juce::String& from, const juce::String& to, bool carriesBody);

/** Performs the exchange with libcurl; blocks until it ends. Redirects are followed by the
    rule above, up to five; an Authorization header is not sent past the first origin.
    Safe to call from several threads at once. */
HttpResult performHttp (const HttpRequest& request, HttpReceiver& receiver);

} // namespace pellory
