#pragma once

#include "dev-api/ApiRoutes.h"
#include "dev-api/ArchiveResponder.h"
#include "dev-api/DevRoutes.h"
#include "dev-api/ServerState.h"
#include <httplib.h>
#include <mutex>

namespace pellory
{
/** Receives every request: records it, applies a pending fault, hands it to its routes and
    writes one line per request (method, path, status) to the error stream. */
class DevApiService
{
public:
    DevApiService (int tokenLifetimeSeconds, const juce::File& workFolder);

    /** Loads the demo data and builds the archives; false with a reason on failure. */
    bool prepare (const juce::File& dataFolder, juce::String& errorOut);

    /** Routes every method and path of the server to this service. */
    void attachTo (httplib::Server& server);

    void setPort (int port);

    /** Caps every archive answer at this many KiB a second per connection (0: no cap), as a
        mirror that limits each connection does. Set before the server listens. */
    void setArchiveRate (int kibPerSecond) { archiveResponder.setRate (kibPerSecond); }

    /** Makes waiting answers give up, so the server can stop quickly. */
    void beginStopping() { state.stopping = true; }

private:
    void handle (const httplib::Request& request, httplib::Response& response);
    void handleControl (const juce::String& method, const juce::String& path,
                        const httplib::Request& request, httplib::Response& response);
    void writeLogLine (const juce::String& method, const juce::String& path, int status);

    static void send (const Reply& reply, httplib::Response& response);

    /** A download descriptor's text with its "size" member's value replaced by `sizeJson`, or
        the member removed when that is empty. */
    static std::string withSize (const std::string& descriptor, const juce::String& sizeJson);

    ServerState state;
    ApiRoutes apiRoutes;
    DevRoutes devRoutes;
    ArchiveResponder archiveResponder;
    std::mutex logLineLock;
};

} // namespace pellory
