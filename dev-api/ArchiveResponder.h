#pragma once

#include "dev-api/Fault.h"
#include "dev-api/ServerState.h"
#include <httplib.h>

namespace pellory
{
/** Serves the built archives under /files/ without authentication. A delay trickles the body
    out in small pieces after the full length has been announced; truncation sends half. */
class ArchiveResponder
{
public:
    explicit ArchiveResponder (ServerState& state);

    void serve (const juce::String& path, const std::optional<Fault>& fault, httplib::Response& response);

private:
    ServerState& state;
};

} // namespace pellory
