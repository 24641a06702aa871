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

void ArchiveResponder::serve (const juce::String& path, const std::optional<Fault>& fault, httplib::Response& response)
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

    if (fault.has_value() && fault->changesBody())
    {
        auto copy = std::make_shared<const std::string> (static_cast<const char*> (bytes->getData()), bytes->getSize());
        response.status = 200;
        FaultyBody::send (copy, "application/zip", '\0', *fault, state, response);
        return;
    }
    const size_t length = fault.has_value() && fault->truncate ? bytes->getSize() / 2 : bytes->getSize();

    // About one piece every 25 ms, so that a client sees the progress and can cancel on the way.
    const size_t pieces = delayMs > 0 ? static_cast<size_t> (std::max (1, delayMs / 25)) : 1;
    const size_t pieceSize = std::max<size_t> (1, (length + pieces - 1) / pieces);
    const int pauseMs = delayMs > 0 ? delayMs / static_cast<int> (pieces) : 0;

    // A cut answer announces what was asked (a range too), then ends after so many bytes.
    const auto cutAfter = fault.has_value() && fault->cutAfter > 0 ? (size_t) fault->cutAfter : (size_t) -1;
    auto sent = std::make_shared<size_t> (0);

    response.status = 200;
    response.set_content_provider (length, "application/zip",
                                   [this, bytes, pieceSize, pauseMs, cutAfter, sent] (size_t offset, size_t remaining, httplib::DataSink& sink) {
        if (pauseMs > 0)
            state.pause (pauseMs);

        if (state.stopping || *sent >= cutAfter)
            return false;

        const auto count = std::min ({ pieceSize, remaining, cutAfter - *sent });
        *sent += count;
        return sink.write (static_cast<const char*> (bytes->getData()) + offset, count);
    });
}

} // namespace pellory
