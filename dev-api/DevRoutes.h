#pragma once

#include "dev-api/JsonText.h"
#include "dev-api/ServerState.h"
#include <httplib.h>

namespace pellory
{
/** The development-only control requests under /dev/: faults, account confirmation, new
    versions and news, the request log, reset, account details, the server's processor time
    and an echo of the request.
    No authentication: the server listens on the loopback interface only. */
class DevRoutes
{
public:
    explicit DevRoutes (ServerState& state);

    Reply handle (const juce::String& method, const juce::String& path, const httplib::Request& request);

private:
    Reply addFault (const juce::var& body);
    Reply confirm (const juce::var& body);
    Reply publish (const juce::var& body);
    Reply addNews (const juce::var& body);
    Reply addBlob (const juce::var& body);
    Reply addArchive (const juce::var& body);
    Reply account (const juce::String& email);

    /** The processor time the server has taken so far: a benchmark on a machine of few cores
        counts it with the client's, as both share them. */
    Reply usage();

    /** The method, Content-Type and body as received, so a client can check its exact bytes. */
    Reply echo (const juce::String& method, const httplib::Request& request);

    ServerState& state;
};

} // namespace pellory
