/*
 * Performs the same exchange on Windows through juce's WebInputStream. performHttp connects,
 * announces the answer to the receiver and passes the body on piece by piece, all on the calling
 * thread. A StreamWatch beside it cancels the stream from a second thread when the flag rises or
 * the time runs out, which makes the blocked call return. Afterwards wasCancelled tells a cancel
 * by the user's flag from a time-out or broken connection.
 */
#include "net/HttpTransport.h"

#if JUCE_WINDOWS

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace pellory
{
namespace
{
/** Calls cancel() on the stream from its own thread when the cancel flag rises or the whole
    exchange outlasts its limit: WinINet's connect and read calls block and can only be ended
    from outside. */
class StreamWatch
{
public:
    StreamWatch (juce::WebInputStream& s, const std::atomic<bool>* flag, int totalSeconds)
        : stream (s), cancel (flag),
          deadline (totalSeconds > 0 ? juce::Time::getMillisecondCounterHiRes() + totalSeconds * 1000.0 : 0.0),
          watcher ([this] { watch(); })
    {
    }

    ~StreamWatch()
    {
        {
            // Set under the mutex so that the watcher cannot miss it between its test and its
            // wait. The join then guarantees that no cancel() reaches the stream after this
            // destructor.
            const std::lock_guard<std::mutex> lock (mutex);
            finished = true;
        }

        wake.notify_all();
        watcher.join();
    }

    bool wasCancelled() const noexcept { return cancelledByFlag.load(); }

private:
    void watch()
    {
        std::unique_lock<std::mutex> lock (mutex);

        while (! finished)
        {
            const bool flagged = cancel != nullptr && cancel->load();
            const bool late = deadline > 0.0 && juce::Time::getMillisecondCounterHiRes() > deadline;

            if (flagged || late)
            {
                // Stored before the stream is cancelled, so the thread that wakes from a blocked
                // call already finds the reason. When only the time limit ran out it stays false
                // and the exchange counts as failed.
                cancelledByFlag = flagged;
                stream.cancel();
                return;
            }

            // The wait releases the mutex; the flag has no way to signal, so it is looked at every
            // 50 ms.
            wake.wait_for (lock, std::chrono::milliseconds (50));
        }
    }

    juce::WebInputStream& stream;
    const std::atomic<bool>* cancel;
    const double deadline;
    std::mutex mutex;
    std::condition_variable wake;
    bool finished = false;
    std::atomic<bool> cancelledByFlag { false };
    // Declared last because members are built in order: the thread starts at once and uses all
    // those above.
    std::thread watcher;
};
} // namespace

HttpResult performHttp (const HttpRequest& request, HttpReceiver& receiver)
{
    if (request.cancel != nullptr && request.cancel->load())
        return { HttpOutcome::cancelled, 0 };

    const bool isPost = request.method == "POST";
    auto url = juce::URL (request.url);

    if (isPost)
        url = url.withPOSTData (request.body);

    auto headers = request.headers;

    if (request.rangeStart > 0)
        headers.add ("Range: bytes=" + juce::String (request.rangeStart) + "-");

    juce::WebInputStream stream (url, isPost);
    stream.withExtraHeaders (headers.joinIntoString ("\r\n"));
    // WinINet uses one time-out for connecting, sending and each read.
    stream.withConnectionTimeout (juce::jmax (request.connectTimeoutMs, request.stallTimeoutSeconds * 1000));
    stream.withNumRedirectsToFollow (5);

    // Declared after the stream, so it is destroyed first and its thread is gone before the stream
    // is.
    StreamWatch watch (stream, request.cancel, request.totalTimeoutSeconds);

    const auto cancelled = [&] { return watch.wasCancelled(); };

    if (! stream.connect (nullptr))
        return { cancelled() ? HttpOutcome::cancelled : HttpOutcome::failed, 0 };

    const int status = stream.getStatusCode();
    const auto length = stream.getTotalLength();

    if (! receiver.begin (status, length, stream.getResponseHeaders()["Content-Range"]))
        return { HttpOutcome::refusedByReceiver, status };

    std::vector<char> buffer (256 * 1024);
    juce::int64 received = 0;

    for (;;)
    {
        const int n = stream.read (buffer.data(), (int) buffer.size());

        // A cancelled read may look like an error, or may even have brought bytes, so the flag is
        // asked on each round and decides the outcome.
        if (n < 0 || stream.isError() || cancelled())
            return { cancelled() ? HttpOutcome::cancelled : HttpOutcome::failed, status };

        if (n == 0)
            break;

        received += n;

        if (! receiver.receive (buffer.data(), (size_t) n))
            return { HttpOutcome::refusedByReceiver, status };
    }

    // A cancel can also make the last read look like the end of the body, so it is ruled out
    // before the length is judged.
    if (cancelled())
        return { HttpOutcome::cancelled, status };

    // An answer that ended before its announced length is a broken one.
    if (length >= 0 && received != length)
        return { HttpOutcome::failed, status };

    return { HttpOutcome::complete, status };
}

} // namespace pellory

#endif
