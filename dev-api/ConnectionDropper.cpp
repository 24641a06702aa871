/*
 * Cuts a live connection from inside the server process by going through its open descriptors in
 * Linux's /proc/self/fd and shutting down the socket whose two ports match. Both ports are needed,
 * since every connection to the server shares the local one.
 */
#include "dev-api/ConnectionDropper.h"
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <dirent.h>
#include <cstdlib>

namespace pellory
{
namespace
{
int portOf (const sockaddr_storage& address)
{
    if (address.ss_family == AF_INET)
        return ntohs (reinterpret_cast<const sockaddr_in&> (address).sin_port);

    if (address.ss_family == AF_INET6)
        return ntohs (reinterpret_cast<const sockaddr_in6&> (address).sin6_port);

    // Other address families, such as Unix sockets, get -1, which matches no real port.
    return -1;
}
} // namespace

bool ConnectionDropper::drop (int localPort, int remotePort)
{
    auto* descriptors = opendir ("/proc/self/fd");

    if (descriptors == nullptr)
        return false;

    bool dropped = false;

    while (auto* item = readdir (descriptors))
    {
        // The entries "." and ".." convert to 0 and are skipped with the standard streams below;
        // descriptors that are not connected sockets fail the two name calls.
        const int fd = std::atoi (item->d_name);
        sockaddr_storage local {}, peer {};
        socklen_t localLength = sizeof (local), peerLength = sizeof (peer);

        if (fd <= 2 || fd == dirfd (descriptors)
            || getsockname (fd, reinterpret_cast<sockaddr*> (&local), &localLength) != 0
            || getpeername (fd, reinterpret_cast<sockaddr*> (&peer), &peerLength) != 0)
            continue;

        if (portOf (local) == localPort && portOf (peer) == remotePort)
        {
            // shutdown() ends both directions but keeps the descriptor number taken, so it cannot
            // be reused while the HTTP library still holds it.
            dropped = shutdown (fd, SHUT_RDWR) == 0;
            break;
        }
    }

    closedir (descriptors);
    return dropped;
}

} // namespace pellory
