#pragma once

#include "dev-api/Fault.h"
#include "dev-api/ServerState.h"
#include <httplib.h>

namespace pellory
{
/** Serves the built archives under /files/ without authentication. A delay trickles the body
    out in small pieces after the full length has been announced; truncation sends half; a rate
    paces each answer on its own connection. */
class ArchiveResponder
{
public:
    explicit ArchiveResponder (ServerState& state);

    void serve (const httplib::Request& request, const juce::String& path, const std::optional<Fault>& fault,
                httplib::Response& response);

    /** True when the fault sends its own body in place of the archive's (whole, never a range):
        endless, short or trickled. A stall mid-body keeps the asked range. */
    static bool replacesBody (const Fault& fault) noexcept { return fault.endless || fault.shortBody || fault.trickleMs > 0; }

    /** Every answer's cap in KiB a second (0: none); a fault's own rate wins over it. */
    void setRate (int kibPerSecond) { rateKibS = kibPerSecond; }

private:
    ServerState& state;
    int rateKibS = 0;
};

} // namespace pellory
