#include "dev-api/ArchiveResponder.h"
#include "dev-api/FaultyBody.h"
#include "dev-api/JsonText.h"
#include <algorithm>

namespace pellory
{
ArchiveResponder::ArchiveResponder (ServerState& serverState)
    : state (serverState)
{
}

void ArchiveResponder::serve (const httplib::Request& request, const juce::String& path, const std::optional<Fault>& fault,
                              httplib::Response& response)
{
    const auto archive = state.archives.find (path.fromFirstOccurrenceOf ("/files/", false, false));
    const int delayMs = fault.has_value() ? fault->delayMs : 0;

    if (archive == nullptr)
    {
        state.pause (delayMs);
        const auto reply = Reply::error (404, "not_found");
        response.status = reply.status;
        response.set_content (reply.bodyText(), "application/json");
        return;
    }

    auto bytes = archive->bytes;

    if (fault.has_value() && replacesBody (*fault))
    {
        auto copy = std::make_shared<const std::string> (static_cast<const char*> (bytes->getData()), bytes->getSize());
        response.status = 200;
        FaultyBody::send (copy, "application/zip", '\0', *fault, state, response);
        return;
    }
    size_t length = fault.has_value() && fault->truncate ? bytes->getSize() / 2 : bytes->getSize();
    size_t skip = 0; // where the body starts in the archive, when the library does not slice it

    response.status = 200;

    // A server without ranges: the library would slice the answer to the asked range; the
    // request is this handler's own (the library hands it over as const only by signature).
    if (fault.has_value() && fault->ignoreRange)
        const_cast<httplib::Request&> (request).ranges.clear();

    // A range answered one byte short, as its own Content-Range says: a client that takes it
    // for the range it asked leaves a byte of the file unwritten.
    if (fault.has_value() && fault->wrongLength && request.ranges.size() == 1 && request.ranges[0].first >= 0
        && (size_t) request.ranges[0].first < length)
    {
        const auto last = request.ranges[0].second >= 0 ? std::min ((size_t) request.ranges[0].second, length - 1) : length - 1;
        skip = (size_t) request.ranges[0].first;
        const_cast<httplib::Request&> (request).ranges.clear();
        response.status = 206;
        const auto shortLast = last > skip ? last - 1 : last;
        response.set_header ("Content-Range", "bytes " + std::to_string (skip) + "-" + std::to_string (shortLast) + "/"
                                                  + std::to_string (length));
        length = shortLast - skip + 1;
    }

    // About one piece every 25 ms, so that a client sees the progress and can cancel on the way.
    const size_t pieces = delayMs > 0 ? static_cast<size_t> (std::max (1, delayMs / 25)) : 1;
    const int pauseMs = delayMs > 0 ? delayMs / static_cast<int> (pieces) : 0;
    const int rate = fault.has_value() && fault->rateKibS > 0 ? fault->rateKibS : rateKibS;
    size_t pieceSize = std::max<size_t> (1, (length + pieces - 1) / pieces);

    // A capped answer goes out in pieces of about 20 ms each, each sent no earlier than the rate allows.
    if (rate > 0)
        pieceSize = std::min (pieceSize, std::max<size_t> (4096, (size_t) rate * 1024 / 50));

    // A cut answer announces what was asked (a range too), then ends after so many bytes.
    const auto cutAfter = fault.has_value() && fault->cutAfter > 0 ? (size_t) fault->cutAfter : (size_t) -1;
    auto sent = std::make_shared<size_t> (0);
    const auto started = juce::Time::getMillisecondCounterHiRes();
    // A stall comes once half of what this answer carries (a range: half of it) has gone.
    const int stallMs = fault.has_value() ? fault->stallBodyMs : 0;
    auto stallAt = std::make_shared<size_t> (0);

    response.set_content_provider (length, "application/zip",
                                   [this, bytes, skip, pieceSize, pauseMs, cutAfter, sent, rate, started, stallMs, stallAt] (size_t offset, size_t remaining, httplib::DataSink& sink) {
        if (pauseMs > 0)
            state.pause (pauseMs);

        if (stallMs > 0 && *sent == 0)
            *stallAt = offset + std::max<size_t> (1, remaining / 2);

        if (stallMs > 0 && offset >= *stallAt && *stallAt > 0)
        {
            *stallAt = 0;
            state.pause (stallMs);
        }

        if (rate > 0)
        {
            const auto due = started + (double) *sent * 1000.0 / ((double) rate * 1024.0);
            const auto wait = due - juce::Time::getMillisecondCounterHiRes();

            if (wait >= 1.0)
                state.pause ((int) wait);
        }

        if (state.stopping || *sent >= cutAfter)
            return false;

        auto count = std::min ({ pieceSize, remaining, cutAfter - *sent });

        if (stallMs > 0 && *stallAt > offset)
            count = std::min (count, *stallAt - offset);

        *sent += count;
        return sink.write (static_cast<const char*> (bytes->getData()) + skip + offset, count);
    });
}

} // namespace pellory
