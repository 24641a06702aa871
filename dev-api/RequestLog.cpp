/*
 * Turns incoming requests into small summaries and keeps them in a list guarded by one mutex. A
 * request is logged in two steps: add() stores its summary with status 0 and hands out a key, and
 * setStatus() later fills in the status under that key. The JSON follows the order of the add()
 * calls, so an entry still waiting for its status shows 0.
 */
#include "dev-api/RequestLog.h"

namespace pellory
{
namespace
{
juce::String headerValues (const httplib::Request& request, const char* name)
{
    // Repeated headers are joined as HTTP allows, so a duplicate shows instead of hiding.
    juce::StringArray values;
    // The header map compares names without regard to case, so "range" and "Range" fall into the
    // same run.
    const auto range = request.headers.equal_range (name);

    for (auto it = range.first; it != range.second; ++it)
        values.add (juce::String::fromUTF8 (it->second.c_str()));

    return values.joinIntoString (", ");
}
} // namespace

RequestLog::Summary RequestLog::summarise (const httplib::Request& request)
{
    Summary summary;
    summary.method = juce::String::fromUTF8 (request.method.c_str());
    summary.path = juce::String::fromUTF8 (request.path.c_str());

    const auto target = juce::String::fromUTF8 (request.target.c_str());
    // Taken from the raw target, so the query keeps its percent-encoding. Only the first "?"
    // splits: "/a?b=1?c" gives "b=1?c".
    summary.query = target.containsChar ('?') ? target.fromFirstOccurrenceOf ("?", false, false) : juce::String();

    summary.contentType = headerValues (request, "Content-Type");
    summary.authorization = authorizationKind (request);
    summary.range = headerValues (request, "Range");
    summary.bodyLength = static_cast<juce::int64> (request.body.size());

    // The HTTP layer reads no body on a GET; its declared length still shows that one was sent.
    if (request.body.empty() && request.has_header ("Content-Length"))
        summary.bodyLength = juce::jmax<juce::int64> (0, juce::String (request.get_header_value ("Content-Length")).getLargeIntValue());

    return summary;
}

juce::String RequestLog::authorizationKind (const httplib::Request& request)
{
    const auto count = request.get_header_value_count ("Authorization");

    if (count == 0)
        return "none";

    const auto header = juce::String::fromUTF8 (request.get_header_value ("Authorization").c_str());

    // "Bearer " is seven characters, so what follows from index 7 must be more than blanks. Two
    // headers give "other" even if both carry a token, and so does a lower-case "bearer".
    if (count == 1 && header.startsWith ("Bearer ") && header.substring (7).trim().isNotEmpty())
        return "bearer";

    return "other";
}

juce::int64 RequestLog::add (const Summary& summary)
{
    const std::lock_guard<std::mutex> guard (lock);
    entries.push_back ({ nextKey, summary, 0 });
    return nextKey++;
}

void RequestLog::setStatus (juce::int64 key, int status)
{
    const std::lock_guard<std::mutex> guard (lock);

    // Starting at the newest entry finds a recent key in few steps. A key whose entry clear() has
    // removed matches nothing and is ignored.
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
    {
        if (it->key == key)
        {
            it->status = status;
            return;
        }
    }
}

juce::var RequestLog::toJson() const
{
    juce::Array<juce::var> list;

    {
        const std::lock_guard<std::mutex> guard (lock);

        for (const auto& entry : entries)
        {
            auto* object = new juce::DynamicObject();
            object->setProperty ("method", entry.summary.method);
            object->setProperty ("path", entry.summary.path);
            object->setProperty ("query", entry.summary.query);
            object->setProperty ("status", entry.status);
            object->setProperty ("content_type", entry.summary.contentType);
            object->setProperty ("authorization", entry.summary.authorization);
            object->setProperty ("body_length", entry.summary.bodyLength);
            object->setProperty ("range", entry.summary.range);
            // The var shares ownership of the reference-counted object, so nothing here deletes
            // it.
            list.add (juce::var (object));
        }
    }

    auto* result = new juce::DynamicObject();
    result->setProperty ("requests", list);
    return juce::var (result);
}

void RequestLog::clear()
{
    const std::lock_guard<std::mutex> guard (lock);
    // nextKey keeps counting: a request still being answered during a clear must not write its
    // status onto a newer entry with the same key.
    entries.clear();
}

} // namespace pellory
