#include "dev-api/FaultyBody.h"
#include <algorithm>

namespace pellory
{
void FaultyBody::send (std::shared_ptr<const std::string> body, const char* contentType, char filler,
                       const Fault& fault, const ServerState& state, httplib::Response& response)
{
    const auto* serverState = &state;
    const size_t half = body->size() / 2;

    if (fault.endless)
    {
        // No length announced: the real content, then filler for as long as the client reads.
        auto sent = std::make_shared<bool> (false);
        const auto fill = std::make_shared<const std::string> (64 * 1024, filler);

        response.set_chunked_content_provider (contentType,
                                               [body, fill, sent, serverState] (size_t, httplib::DataSink& sink) {
            if (serverState->stopping)
                return false;

            if (! *sent)
            {
                *sent = true;
                return sink.write (body->data(), body->size());
            }

            return sink.write (fill->data(), fill->size());
        });
        return;
    }

    if (fault.trickleMs > 0)
    {
        // The whole length announced, then one byte per interval: the client never times out.
        const int interval = fault.trickleMs;
        response.set_content_provider (body->size(), contentType,
                                       [body, interval, serverState] (size_t offset, size_t, httplib::DataSink& sink) {
            serverState->pause (interval);
            return ! serverState->stopping && sink.write (body->data() + offset, 1);
        });
        return;
    }

    const int stallMs = fault.stallBodyMs;
    const bool shortBody = fault.shortBody;

    response.set_content_provider (body->size(), contentType,
                                   [body, half, stallMs, shortBody, serverState] (size_t offset, size_t length, httplib::DataSink& sink) {
        if (serverState->stopping)
            return false;

        if (offset < half)
            return sink.write (body->data() + offset, std::min (length, half - offset));

        // Half sent: a short body ends here, a stalled one waits before the rest.
        if (shortBody)
            return false;

        if (stallMs > 0 && offset == half)
        {
            serverState->pause (stallMs);

            if (serverState->stopping)
                return false;
        }

        return sink.write (body->data() + offset, std::min<size_t> (length, 1 << 20));
    });
}

std::string FaultyBody::deepNesting (int depth)
{
    return std::string ((size_t) depth, '[') + std::string ((size_t) depth, ']');
}

std::string FaultyBody::manyMembers (int count)
{
    std::string text = "{";
    text.reserve ((size_t) count * 14 + 2);

    for (int i = 0; i < count; ++i)
    {
        if (i > 0)
            text += ',';

        text += "\"m" + std::to_string (i) + "\":" + std::to_string (i);
    }

    return text + "}";
}

std::string FaultyBody::withNulInFields (const std::string& body)
{
    // The server writes its JSON on one line as "name": "value": a string member's value
    // follows '": "', which inside a string would have been written '\": \"'.
    const std::string opening = "\": \"";
    std::string out;
    out.reserve (body.size() + body.size() / 8);

    for (size_t i = 0; i < body.size();)
    {
        if (body.compare (i, opening.size(), opening) == 0 && (i == 0 || body[i - 1] != '\\'))
        {
            out += opening + "\\u0000";
            i += opening.size();
        }
        else
        {
            out += body[i++];
        }
    }

    return out;
}

} // namespace pellory
