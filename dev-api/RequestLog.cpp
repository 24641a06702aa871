#include "RequestLog.h"

juce::int64 RequestLog::add (const juce::String& method, const juce::String& path, const juce::String& query)
{
    const std::lock_guard<std::mutex> guard (lock);
    entries.push_back ({ nextKey, method, path, query, 0 });
    return nextKey++;
}

void RequestLog::setStatus (juce::int64 key, int status)
{
    const std::lock_guard<std::mutex> guard (lock);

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
            object->setProperty ("method", entry.method);
            object->setProperty ("path", entry.path);
            object->setProperty ("query", entry.query);
            object->setProperty ("status", entry.status);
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
    entries.clear();
}
