#pragma once

#include "support/ServerProcess.h"
#include <juce_core/juce_core.h>
#include <memory>

namespace pellory
{
/** Runs the local API server (pellory-dev-api) on a free loopback port for one test, and
    speaks to its development-only control endpoints. The process ends with the object. */
class DevApiServer
{
public:
    /** Starts the server with "--port 0" plus the extra arguments and waits for its ready line.
        isRunning() is false when it did not come up within startLimitMs (it builds every
        archive first: a benchmark's catalogue of hundreds of MiB takes longer than the tests'). */
    explicit DevApiServer (const juce::StringArray& extraArguments = {}, int startLimitMs = 10000);
    ~DevApiServer();

    bool isRunning() const noexcept { return port > 0; }
    int getPort() const noexcept { return port; }

    /** "http://127.0.0.1:PORT", without a trailing slash. */
    juce::String baseUrl() const;

    /** One request to the server (for control endpoints under "/dev/"); returns the parsed
        JSON body, or a void var when there is none. The status goes to statusOut if given. */
    juce::var control (const juce::String& method, const juce::String& path,
                       const juce::var& body = {}, int* statusOut = nullptr);

    /** Like control(), for any path (with its query), sending "Authorization: Bearer " and the
        token when the token is not empty. The status is 0 when no answer came. */
    juce::var request (const juce::String& method, const juce::String& pathAndQuery, const juce::var& body,
                       const juce::String& bearerToken, int* statusOut = nullptr);

    /** Signs in and returns the access token; empty when the sign-in is refused. */
    juce::String signIn (const juce::String& email = demoEmail, const juce::String& password = demoPassword);

    /** The server's request log, oldest first: objects with "method", "path", "query", "status",
        "content_type", "authorization" ("none", "bearer" or "other") and "body_length". */
    juce::Array<juce::var> requests();

    /** How many logged requests have this method and a path starting with the prefix. */
    int countRequests (const juce::String& method, const juce::String& pathPrefix);

    /** Waits (10 s at most, stretched) until a request whose path starts with the prefix is in
        the log; with `answered`, until the server has begun its answer. The server logs a
        request before a fault stalls it, so a test can act on a stalled exchange without
        guessing how long it takes to get there. */
    bool waitForRequest (const juce::String& pathPrefix, bool answered = false);

    /** Makes the next `count` requests whose path starts with `pathPrefix` misbehave.
        fault members: "status", "code", "delay_ms", "drop", "truncate", "wrong_sha256",
        "redirect_to" (with a 3xx "status"), "nul_in_field" and the others of the README. */
    void injectFault (const juce::String& pathPrefix, int count, const juce::var& fault);

    static constexpr const char* demoEmail = "demo@quorvane.test";
    static constexpr const char* demoPassword = "pellory-demo-2026";

private:
    void stop();

    std::unique_ptr<ServerProcess> process;
    juce::File workFolder;
    int port = 0;

    JUCE_DECLARE_NON_COPYABLE (DevApiServer)
};

} // namespace pellory
