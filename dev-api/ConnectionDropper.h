#pragma once

namespace pellory
{
/** Ends a client's connection without a word: finds the server's socket for the connection
    between the two loopback ports and shuts it down, so the client reads an empty reply.
    The socket itself is left for the HTTP library to close. */
struct ConnectionDropper
{
    static bool drop (int localPort, int remotePort);
};

} // namespace pellory
