#pragma once

#include "controller/Controller.h"
#include "server/ApiClient.h"
#include "support/HubSettings.h"
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace pellory
{
/** One exchange as the client handed it to its transport. */
struct RecordedCall
{
    juce::String method, url, body, token;
};

/** A transport that records every call and answers from a script: queued answers first, in
    order, then the routes (by path prefix), then the responder, and a lost connection
    (status 0) when none of them answers.
    Safe to call from the Controller's pool threads. */
class ScriptedTransport
{
public:
    using Responder = std::function<HttpResponse (const RecordedCall&)>;

    void queue (int status, const juce::String& body = {})
    {
        const std::lock_guard<std::mutex> lock (state->mutex);
        state->queued.push_back ({ status, body });
    }

    /** Answers every later request whose path (after the host) starts with the prefix. */
    void route (const juce::String& pathPrefix, int status, const juce::String& body)
    {
        const std::lock_guard<std::mutex> lock (state->mutex);
        state->routes[pathPrefix] = { status, body };
    }

    void answerWith (Responder responder)
    {
        const std::lock_guard<std::mutex> lock (state->mutex);
        state->responder = std::move (responder);
    }

    std::vector<RecordedCall> calls() const
    {
        const std::lock_guard<std::mutex> lock (state->mutex);
        return state->calls;
    }

    /** How many calls went to a path (after the host) starting with the prefix. */
    int countCalls (const juce::String& pathPrefix) const
    {
        int n = 0;

        for (const auto& c : calls())
            if (c.url.fromFirstOccurrenceOf ("://", false, false)
                    .fromFirstOccurrenceOf ("/", true, false)
                    .startsWith (pathPrefix))
                ++n;

        return n;
    }

    /** The calls as "METHOD url [token]" lines, easy to compare with an expected sequence. */
    juce::StringArray callLines() const
    {
        juce::StringArray lines;

        for (const auto& c : calls())
            lines.add (c.method + " " + c.url + " [" + c.token + "]");

        return lines;
    }

    Transport transport() const
    {
        return [s = state] (const juce::String& method, const juce::String& url,
                            const juce::String& body, const juce::String& token) {
            const RecordedCall call { method, url, body, token };
            Responder responder;
            {
                const std::lock_guard<std::mutex> lock (s->mutex);
                s->calls.push_back (call);

                if (! s->queued.empty())
                {
                    auto answer = s->queued.front();
                    s->queued.pop_front();
                    return answer;
                }

                const auto path = url.fromFirstOccurrenceOf ("://", false, false)
                                      .fromFirstOccurrenceOf ("/", true, false);

                for (const auto& [prefix, answer] : s->routes)
                    if (path.startsWith (prefix))
                        return answer;

                responder = s->responder;
            }

            return responder ? responder (call) : HttpResponse {};
        };
    }

private:
    struct State
    {
        std::mutex mutex;
        std::deque<HttpResponse> queued;
        std::map<juce::String, HttpResponse> routes;
        Responder responder;
        std::vector<RecordedCall> calls;
    };

    std::shared_ptr<State> state = std::make_shared<State>();
};

/** Settings for a Controller that talks to the script and keeps its files under root. */
inline ControllerSettings scriptedSettings (const juce::File& root, const ScriptedTransport& script)
{
    return sandboxSettings (root, script.transport(), "http://api.test");
}

} // namespace pellory
