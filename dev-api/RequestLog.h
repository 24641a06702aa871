#pragma once

#include <juce_core/juce_core.h>
#include <mutex>
#include <vector>

/** Every request the server received apart from its control requests, in order of arrival. */
class RequestLog
{
public:
    /** Records a request whose status is not known yet; returns its key for setStatus. */
    juce::int64 add (const juce::String& method, const juce::String& path, const juce::String& query);
    void setStatus (juce::int64 key, int status);

    /** {"requests":[{"method","path","query","status"}...]}, oldest first. */
    juce::var toJson() const;

    void clear();

private:
    struct Entry
    {
        juce::int64 key;
        juce::String method, path, query;
        int status;
    };

    mutable std::mutex lock;
    std::vector<Entry> entries;
    juce::int64 nextKey = 1;
};
