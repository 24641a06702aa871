#pragma once

#include "dev-api/Fault.h"
#include "dev-api/ServerState.h"
#include <httplib.h>
#include <memory>
#include <string>

namespace pellory
{
/** Sends a body the way a fault asks: stalled half-way, endless, or shorter than announced.
    Every wait gives up once the server is stopping. */
struct FaultyBody
{
    /** filler: the byte an endless body repeats after the real content. */
    static void send (std::shared_ptr<const std::string> body, const char* contentType, char filler,
                      const Fault& fault, const ServerState& state, httplib::Response& response);

    /** "[[[...]]]" nested `depth` deep. */
    static std::string deepNesting (int depth);

    /** {"m0":0,"m1":1,...} with `count` members. */
    static std::string manyMembers (int count);

    /** The one-line JSON body with "\u0000" at the start of every string member's value. */
    static std::string withNulInFields (const std::string& body);
};

} // namespace pellory
