/*
 * Performs one HTTP exchange with libcurl and streams the final answer into a receiver.
 * performHttp sets up one easy handle and loops over the hops of a redirect chain, with a fresh
 * Exchange for each hop that the curl callbacks fill in. performWatched drives each hop and
 * watches the cancel flag, and mayFollowRedirect decides whether the next address may be asked.
 * The curl handle, header lists and body text live in performHttp's frame and must outlast every
 * hop, because curl keeps pointers to the lists and the body.
 */
#include "net/HttpTransport.h"

#include <curl/curl.h>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace pellory
{
namespace
{
bool isRedirectStatus (long status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The state of one hop, passed to the curl callbacks as their user pointer. It lives on
// performHttp's stack, so those pointers are set anew for each hop before the transfer starts.
struct Exchange
{
    Exchange (CURL* h, HttpReceiver& r, const std::atomic<bool>* c) : handle (h), receiver (r), cancel (c) {}

    CURL* handle;
    HttpReceiver& receiver;
    const std::atomic<bool>* cancel;
    juce::String contentRange;
    bool hasLocation = false;
    size_t redirectBodyBytes = 0;
    juce::StringPairArray headers;
    bool begun = false;
    bool refused = false;

    long status() const
    {
        long code = 0;
        curl_easy_getinfo (handle, CURLINFO_RESPONSE_CODE, &code);
        return code;
    }

    /** A redirect's body is dropped: only the answer at the end of the hops is the receiver's. */
    bool isRedirect() const { return hasLocation && isRedirectStatus (status()); }

    // Called before each piece of the body and once more after the transfer, so that an answer
    // without a body is announced too. Only the first call reaches the receiver; later ones repeat
    // its verdict. The length stays -1 when the server gave none.
    bool beginOnce()
    {
        if (begun)
            return ! refused;

        begun = true;
        const auto code = status();
        curl_off_t length = -1;
        curl_easy_getinfo (handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        refused = ! receiver.begin ((int) code, (juce::int64) length, contentRange);
        return ! refused;
    }
};

// curl hands over one header line at a time, not null-terminated, so the length must be passed on.
// Any return value other than size * count makes curl abort the transfer.
size_t onHeader (char* data, size_t size, size_t count, void* user)
{
    auto& exchange = *static_cast<Exchange*> (user);
    const auto line = juce::String::fromUTF8 (data, (int) (size * count)).trim();

    if (line.startsWithIgnoreCase ("HTTP/"))
    {
        exchange.contentRange.clear(); // a new answer after a 100 Continue
        exchange.hasLocation = false;
        exchange.headers.clear();
    }
    else if (line.startsWithIgnoreCase ("Content-Range:"))
    {
        // Content-Range and Location are picked out on their own, so the cap on stored headers
        // below cannot lose them.
        exchange.contentRange = line.fromFirstOccurrenceOf (":", false, false).trim();
    }
    else if (line.startsWithIgnoreCase ("Location:"))
    {
        exchange.hasLocation = true;
    }

    // Kept within bounds: the server decides how many and how long.
    if (line.containsChar (':') && ! line.startsWithIgnoreCase ("HTTP/") && exchange.headers.size() < 64)
        exchange.headers.set (line.upToFirstOccurrenceOf (":", false, false).trim().substring (0, 64),
                              line.fromFirstOccurrenceOf (":", false, false).trim().substring (0, 512));

    return size * count;
}

// Returning fewer bytes than given ends the transfer with a write error. The refused flag is what
// lets performHttp tell a receiver's refusal from a real failure; an oversized redirect body
// leaves it unset and so counts as failed.
size_t onBody (char* data, size_t size, size_t count, void* user)
{
    auto& exchange = *static_cast<Exchange*> (user);

    if (exchange.isRedirect())
    {
        constexpr size_t maxRedirectBody = 64 * 1024; // an endless one must not hold the exchange
        exchange.redirectBodyBytes += size * count;
        return exchange.redirectBodyBytes <= maxRedirectBody ? size * count : 0;
    }

    if (! exchange.beginOnce())
        return 0;

    if (! exchange.receiver.receive (data, size * count))
    {
        exchange.refused = true;
        return 0;
    }

    return size * count;
}

// A non-zero return makes curl end with CURLE_ABORTED_BY_CALLBACK, the code performWatched also
// gives for a raised flag. This is the only cancel check when performWatched falls back to the
// easy call.
int onProgress (void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto* cancel = static_cast<Exchange*> (user)->cancel;
    return cancel != nullptr && cancel->load() ? 1 : 0;
}

// curl's global set-up must run once before other use of the library; call_once makes threads that
// arrive together wait for it to finish.
void initialiseOnce()
{
    static std::once_flag once;
    std::call_once (once, [] { curl_global_init (CURL_GLOBAL_DEFAULT); });
}

struct HandleDeleter
{
    void operator() (CURL* h) const { curl_easy_cleanup (h); }
};

/** curl_easy_perform, but through a multi handle polled every 50 ms: the easy form looks at
    the cancel flag only about once a second while the server is silent. */
CURLcode performWatched (CURL* handle, const std::atomic<bool>* cancel)
{
    auto* multi = curl_multi_init();

    if (multi == nullptr || curl_multi_add_handle (multi, handle) != CURLM_OK)
    {
        if (multi != nullptr)
            curl_multi_cleanup (multi);

        return curl_easy_perform (handle);
    }

    // Stands unless a finished transfer or an error replaces it, so leaving the loop on the cancel
    // flag reports an abort.
    CURLcode result = CURLE_ABORTED_BY_CALLBACK;
    int running = 1;

    while (running > 0)
    {
        if (cancel != nullptr && cancel->load())
            break;

        if (curl_multi_perform (multi, &running) != CURLM_OK)
        {
            result = CURLE_RECV_ERROR;
            break;
        }

        int queued = 0;

        // The transfer's own result comes only through this queue; curl_multi_perform's return
        // value speaks for the multi handle alone. It is read before the handle is removed, since
        // removal makes the messages invalid.
        while (auto* message = curl_multi_info_read (multi, &queued))
            if (message->msg == CURLMSG_DONE && message->easy_handle == handle)
                result = message->data.result;

        if (running > 0 && curl_multi_poll (multi, nullptr, 0, 50, nullptr) != CURLM_OK)
        {
            result = CURLE_RECV_ERROR;
            break;
        }
    }

    // The easy handle leaves the multi handle before either is cleaned up, and performHttp can
    // then query it and use it for the next hop.
    curl_multi_remove_handle (multi, handle);
    curl_multi_cleanup (multi);
    return result;
}

struct ListDeleter
{
    void operator() (curl_slist* l) const { curl_slist_free_all (l); }
};

constexpr int maxRedirects = 5;

struct Origin
{
    std::string scheme, host, port;

    bool operator== (const Origin& o) const { return scheme == o.scheme && host == o.host && port == o.port; }
    bool operator!= (const Origin& o) const { return ! (*this == o); }
};

/** Scheme, host and port (the default one when none is written) of an http or https address;
    nothing for any other. */
std::optional<Origin> originOf (const juce::String& address)
{
    auto* url = curl_url();

    if (url == nullptr)
        return std::nullopt;

    // curl allocates the text, so it is copied and then freed here. Lower case makes addresses
    // that differ only in the case of scheme or host compare equal.
    const auto part = [url] (CURLUPart which, unsigned int flags) {
        char* text = nullptr;
        std::string value;

        if (curl_url_get (url, which, &text, flags) == CURLUE_OK && text != nullptr)
            value = juce::String::fromUTF8 (text).toLowerCase().toStdString();

        curl_free (text);
        return value;
    };

    std::optional<Origin> origin;

    if (curl_url_set (url, CURLUPART_URL, address.toRawUTF8(), 0) == CURLUE_OK)
    {
        // With the default port filled in, an https address without a port and one ending in :443
        // have the same origin.
        Origin o { part (CURLUPART_SCHEME, 0), part (CURLUPART_HOST, 0), part (CURLUPART_PORT, CURLU_DEFAULT_PORT) };

        if ((o.scheme == "http" || o.scheme == "https") && ! o.host.empty())
            origin = std::move (o);
    }

    curl_url_cleanup (url);
    return origin;
}
} // namespace

bool mayFollowRedirect (const juce::String& from, const juce::String& to, bool carriesBody)
{
    const auto source = originOf (from);
    const auto target = originOf (to);

    // An address that cannot be parsed, or has another scheme, refuses the redirect. That also
    // guarantees two real origins for the comparison below.
    if (! source.has_value() || ! target.has_value())
        return false;

    if (source->scheme == "https" && target->scheme == "http")
        return false;

    // With a body even a step from http to https on the same host is refused, since scheme and
    // port are part of the origin.
    return ! carriesBody || *source == *target;
}

HttpResult performHttp (const HttpRequest& request, HttpReceiver& receiver)
{
    initialiseOnce();

    if (request.cancel != nullptr && request.cancel->load())
        return { HttpOutcome::cancelled, 0 };

    std::unique_ptr<CURL, HandleDeleter> handle (curl_easy_init());

    if (handle == nullptr)
        return {};

    auto* h = handle.get();

    // Past another origin the request goes on without its credentials.
    std::unique_ptr<curl_slist, ListDeleter> headers, headersElsewhere;

    for (const auto& header : request.headers)
    {
        // The append returns the head of the list, usually the same pointer. Releasing first keeps
        // reset from freeing a list that is still in use.
        headers.reset (curl_slist_append (headers.release(), header.toRawUTF8()));

        if (! header.startsWithIgnoreCase ("Authorization:"))
            headersElsewhere.reset (curl_slist_append (headersElsewhere.release(), header.toRawUTF8()));
    }

    // A start of 100 with no end gives "100-", 0 to 499 gives "0-499", and the defaults 0 and -1
    // give no range at all.
    const juce::String range = request.rangeStart > 0 || request.rangeEnd >= 0
                                   ? juce::String (request.rangeStart) + "-" + (request.rangeEnd >= 0 ? juce::String (request.rangeEnd) : juce::String())
                                   : juce::String();
    const std::string body = request.body.toStdString();

    // Keeps curl from using signals for its time-outs, which does not work with several threads.
    curl_easy_setopt (h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt (h, CURLOPT_PROTOCOLS_STR, "http,https");
    // Followed here, hop by hop: curl would send a POST's body on to any origin.
    curl_easy_setopt (h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt (h, CURLOPT_CONNECTTIMEOUT_MS, (long) request.connectTimeoutMs);
    // Together with the next option: less than one byte a second for the stall time ends the
    // transfer.
    curl_easy_setopt (h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt (h, CURLOPT_LOW_SPEED_TIME, (long) request.stallTimeoutSeconds);
    curl_easy_setopt (h, CURLOPT_BUFFERSIZE, 256L * 1024L);
    curl_easy_setopt (h, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt (h, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt (h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt (h, CURLOPT_XFERINFOFUNCTION, onProgress);

    if (range.isNotEmpty())
        curl_easy_setopt (h, CURLOPT_RANGE, range.toRawUTF8());

    const auto deadline = request.totalTimeoutSeconds > 0
                              ? juce::Time::getMillisecondCounterHiRes() + request.totalTimeoutSeconds * 1000.0
                              : 0.0;
    juce::String url = request.url;
    bool sendsBody = request.method == "POST";
    bool leftOrigin = false;

    for (int hop = 0;; ++hop)
    {
        Exchange exchange { h, receiver, request.cancel };
        curl_easy_setopt (h, CURLOPT_URL, url.toRawUTF8());
        // Set on each hop because the choice can change after a redirect. An empty list is a null
        // pointer, which clears any list set before.
        curl_easy_setopt (h, CURLOPT_HTTPHEADER, leftOrigin ? headersElsewhere.get() : headers.get());
        curl_easy_setopt (h, CURLOPT_HEADERDATA, &exchange);
        curl_easy_setopt (h, CURLOPT_WRITEDATA, &exchange);
        curl_easy_setopt (h, CURLOPT_XFERINFODATA, &exchange);

        if (sendsBody)
        {
            // curl does not copy the body, so it must stay alive through the transfer. The
            // explicit size keeps a zero byte inside it from cutting it short.
            curl_easy_setopt (h, CURLOPT_POSTFIELDS, body.data());
            curl_easy_setopt (h, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t) body.size());
        }
        else
        {
            // The handle is reused, so a hop that no longer posts has to switch it back from POST.
            curl_easy_setopt (h, CURLOPT_HTTPGET, 1L);
        }

        if (deadline > 0.0)
        {
            // All hops share one deadline, so each gets only what is left. Zero must not reach
            // curl, which takes it as no limit.
            const auto left = (long) (deadline - juce::Time::getMillisecondCounterHiRes());

            if (left <= 0)
                return { HttpOutcome::failed, 0 };

            curl_easy_setopt (h, CURLOPT_TIMEOUT_MS, left);
        }

        const auto code = performWatched (h, request.cancel);
        const auto status = (int) exchange.status();

        // The order matters: a refusal by the receiver also comes back as a curl error, so refused
        // is tested before the general failure.
        if (code == CURLE_ABORTED_BY_CALLBACK)
            return { HttpOutcome::cancelled, status };

        if (exchange.refused)
            return { HttpOutcome::refusedByReceiver, status };

        if (code != CURLE_OK)
            return { HttpOutcome::failed, status };

        if (! exchange.isRedirect())
        {
            // An answer without a body still has its status and headers.
            if (! exchange.beginOnce())
                return { HttpOutcome::refusedByReceiver, status };

            return { HttpOutcome::complete, status, exchange.headers };
        }

        char* location = nullptr;
        curl_easy_getinfo (h, CURLINFO_REDIRECT_URL, &location);
        const auto next = location != nullptr ? juce::String::fromUTF8 (location) : juce::String();

        // hop counts from 0, so five redirects are followed and a sixth is refused. sendsBody
        // still describes the request just sent: a POST answered by 303 to another origin is
        // refused, although the next hop would carry no body.
        if (next.isEmpty() || hop >= maxRedirects || ! mayFollowRedirect (url, next, sendsBody))
            return { HttpOutcome::redirectRefused, status };

        // Once set it stays set: a chain that leaves the first origin and comes back does not get
        // its Authorization header again.
        leftOrigin = leftOrigin || originOf (url) != originOf (next);

        // As browsers do: only 307 and 308 repeat the method and body.
        if (status != 307 && status != 308)
            sendsBody = false;

        url = next;
    }
}

} // namespace pellory
