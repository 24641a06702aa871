#pragma once

#include <httplib.h>
#include <juce_core/juce_core.h>
#include <mutex>
#include <vector>

namespace pellory
{
/** Every request the server received apart from its control requests, in order of arrival.
    It keeps what a client test checks on the wire, never a credential: of the Authorization
    header only its kind is kept. */
class RequestLog
{
public:
    struct Summary
    {
        juce::String method, path, query;
        juce::String contentType; // the header's value, "" when absent
        juce::String authorization; // "none", "bearer" or "other"
        juce::int64 bodyLength = 0; // in bytes; for a GET, its declared Content-Length
        juce::String range; // the Range header's value, "" when absent
    };

    /** What is kept of a request as it arrived. */
    static Summary summarise (const httplib::Request& request);

    /** "none" without the header, "bearer" for one header with the Bearer scheme and a token
        (the form the server accepts), "other" for anything else. */
    static juce::String authorizationKind (const httplib::Request& request);

    /** Records a request whose status is not known yet; returns its key for setStatus. */
    juce::int64 add (const Summary& summary);
    void setStatus (juce::int64 key, int status);

    /** {"requests":[{"method","path","query","status","content_type","authorization","body_length","range"}...]},
        oldest first. */
    juce::var toJson() const;

    void clear();

private:
    struct Entry
    {
        juce::int64 key;
        Summary summary;
        int status;
    };

    mutable std::mutex lock;
    std::vector<Entry> entries;
    juce::int64 nextKey = 1;
};

} // namespace pellory
