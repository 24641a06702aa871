#include "net/HttpTransport.h"

#include <curl/curl.h>
#include <memory>
#include <mutex>

namespace pellory
{
namespace
{
struct Exchange
{
    Exchange (CURL* h, HttpReceiver& r, const std::atomic<bool>* c) : handle (h), receiver (r), cancel (c) {}

    CURL* handle;
    HttpReceiver& receiver;
    const std::atomic<bool>* cancel;
    juce::String contentRange;
    juce::StringPairArray headers;
    bool begun = false;
    bool refused = false;

    bool beginOnce()
    {
        if (begun)
            return ! refused;

        begun = true;
        long status = 0;
        curl_off_t length = -1;
        curl_easy_getinfo (handle, CURLINFO_RESPONSE_CODE, &status);
        curl_easy_getinfo (handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        refused = ! receiver.begin ((int) status, (juce::int64) length, contentRange);
        return ! refused;
    }
};

size_t onHeader (char* data, size_t size, size_t count, void* user)
{
    auto& exchange = *static_cast<Exchange*> (user);
    const auto line = juce::String::fromUTF8 (data, (int) (size * count)).trim();

    if (line.startsWithIgnoreCase ("HTTP/"))
    {
        exchange.contentRange.clear(); // a new answer after a redirect or a 100 Continue
        exchange.headers.clear();
    }
    else if (line.startsWithIgnoreCase ("Content-Range:"))
    {
        exchange.contentRange = line.fromFirstOccurrenceOf (":", false, false).trim();
    }

    // Kept within bounds: the server decides how many and how long.
    if (line.containsChar (':') && ! line.startsWithIgnoreCase ("HTTP/") && exchange.headers.size() < 64)
        exchange.headers.set (line.upToFirstOccurrenceOf (":", false, false).trim().substring (0, 64),
                              line.fromFirstOccurrenceOf (":", false, false).trim().substring (0, 512));

    return size * count;
}

size_t onBody (char* data, size_t size, size_t count, void* user)
{
    auto& exchange = *static_cast<Exchange*> (user);

    if (! exchange.beginOnce())
        return 0;

    if (! exchange.receiver.receive (data, size * count))
    {
        exchange.refused = true;
        return 0;
    }

    return size * count;
}

int onProgress (void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto* cancel = static_cast<Exchange*> (user)->cancel;
    return cancel != nullptr && cancel->load() ? 1 : 0;
}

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

        while (auto* message = curl_multi_info_read (multi, &queued))
            if (message->msg == CURLMSG_DONE && message->easy_handle == handle)
                result = message->data.result;

        if (running > 0 && curl_multi_poll (multi, nullptr, 0, 50, nullptr) != CURLM_OK)
        {
            result = CURLE_RECV_ERROR;
            break;
        }
    }

    curl_multi_remove_handle (multi, handle);
    curl_multi_cleanup (multi);
    return result;
}
struct ListDeleter
{
    void operator() (curl_slist* l) const { curl_slist_free_all (l); }
};
} // namespace

HttpResult performHttp (const HttpRequest& request, HttpReceiver& receiver)
{
    initialiseOnce();

    if (request.cancel != nullptr && request.cancel->load())
        return { HttpOutcome::cancelled, 0 };

    std::unique_ptr<CURL, HandleDeleter> handle (curl_easy_init());

    if (handle == nullptr)
        return {};

    auto* h = handle.get();
    Exchange exchange { h, receiver, request.cancel };

    std::unique_ptr<curl_slist, ListDeleter> headers;

    for (const auto& header : request.headers)
        headers.reset (curl_slist_append (headers.release(), header.toRawUTF8()));

    const juce::String range = request.rangeStart > 0 ? juce::String (request.rangeStart) + "-" : juce::String();
    const std::string body = request.body.toStdString();

    curl_easy_setopt (h, CURLOPT_URL, request.url.toRawUTF8());
    curl_easy_setopt (h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt (h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt (h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // curl drops a custom Authorization header when a redirect leads to another host.
    curl_easy_setopt (h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt (h, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt (h, CURLOPT_UNRESTRICTED_AUTH, 0L);
    curl_easy_setopt (h, CURLOPT_CONNECTTIMEOUT_MS, (long) request.connectTimeoutMs);
    curl_easy_setopt (h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt (h, CURLOPT_LOW_SPEED_TIME, (long) request.stallTimeoutSeconds);
    curl_easy_setopt (h, CURLOPT_TIMEOUT, (long) request.totalTimeoutSeconds);
    curl_easy_setopt (h, CURLOPT_BUFFERSIZE, 256L * 1024L);
    curl_easy_setopt (h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt (h, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt (h, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt (h, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt (h, CURLOPT_WRITEDATA, &exchange);
    curl_easy_setopt (h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt (h, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt (h, CURLOPT_XFERINFODATA, &exchange);

    if (range.isNotEmpty())
        curl_easy_setopt (h, CURLOPT_RANGE, range.toRawUTF8());

    if (request.method == "POST")
    {
        curl_easy_setopt (h, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt (h, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t) body.size());
    }
    else
    {
        curl_easy_setopt (h, CURLOPT_HTTPGET, 1L);
    }

    const auto code = performWatched (h, request.cancel);

    long status = 0;
    curl_easy_getinfo (h, CURLINFO_RESPONSE_CODE, &status);

    if (code == CURLE_ABORTED_BY_CALLBACK)
        return { HttpOutcome::cancelled, (int) status };

    if (exchange.refused)
        return { HttpOutcome::refusedByReceiver, (int) status };

    if (code != CURLE_OK)
        return { HttpOutcome::failed, (int) status };

    // An answer without a body still has its status and headers.
    if (! exchange.beginOnce())
        return { HttpOutcome::refusedByReceiver, (int) status };

    return { HttpOutcome::complete, (int) status, exchange.headers };
}

} // namespace pellory
