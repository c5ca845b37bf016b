// SPDX-License-Identifier: GPL-3.0-or-later
#include "ConnectionCloser.h"

#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>

namespace {

// The listener hides its sockets; the connection is the one whose two ports match the request.
int findSocket(int localPort, int remotePort)
{
    DIR *dir = opendir("/proc/self/fd");
    if (!dir)
        return -1;
    int found = -1;
    while (dirent *entry = readdir(dir)) {
        char *end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (*end != '\0' || end == entry->d_name)
            continue;
        sockaddr_storage local{}, peer{};
        socklen_t localSize = sizeof local, peerSize = sizeof peer;
        if (getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr *>(&local), &localSize) !=
                0 ||
            getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr *>(&peer), &peerSize) != 0)
            continue;
        auto portOf = [](const sockaddr_storage &address) {
            if (address.ss_family == AF_INET)
                return ntohs(reinterpret_cast<const sockaddr_in &>(address).sin_port);
            if (address.ss_family == AF_INET6)
                return ntohs(reinterpret_cast<const sockaddr_in6 &>(address).sin6_port);
            return static_cast<uint16_t>(0);
        };
        if (portOf(local) == localPort && portOf(peer) == remotePort) {
            found = static_cast<int>(fd);
            break;
        }
    }
    closedir(dir);
    return found;
}

} // namespace

bool ConnectionCloser::close(const httplib::Request &req)
{
    int fd = -1;
    if (req.ssl)
        fd = SSL_get_fd(req.ssl);
    else
        fd = findSocket(req.local_port, req.remote_port);
    if (fd < 0)
        return false;
    // The listener's close then resets the connection. A gentle end is not enough: once shut
    // for reading, the socket advertises no more room, so a client that filled the window hears
    // of the end only at its next window probe, and those back off to tens of seconds.
    const linger abort{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    // Shutting down (not closing) leaves the descriptor to the listener, which closes it once
    // its next read or write fails.
    return ::shutdown(fd, SHUT_RDWR) == 0;
}
