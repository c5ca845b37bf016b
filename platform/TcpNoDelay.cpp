// SPDX-License-Identifier: GPL-3.0-or-later
#include "TcpNoDelay.h"

#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstdlib>

namespace {

// Walks the process's own descriptors in /proc/self/fd and sets TCP_NODELAY where it is still off.
// isTcpStream() and peerPortIs() narrow the list to TCP sockets connected to the wanted port.
// Where the folder cannot be opened, nothing is changed and the count is 0.
bool peerPortIs(int fd, quint16 port)
{
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    // Fails for a socket without a peer, so listening and unconnected sockets are passed over.
    if (getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &length) != 0)
        return false;
    if (peer.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in &>(peer).sin_port) == port;
    if (peer.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6 &>(peer).sin6_port) == port;
    return false;
}

bool isTcpStream(int fd)
{
    int type = 0;
    int protocol = 0;
    socklen_t size = sizeof type;
    // Fails for descriptors that are not sockets. Local sockets can be streams too, hence the
    // protocol check that follows.
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_STREAM)
        return false;
    size = sizeof protocol;
    return getsockopt(fd, SOL_SOCKET, SO_PROTOCOL, &protocol, &size) == 0 &&
           protocol == IPPROTO_TCP;
}

} // namespace

int TcpNoDelay::applyToPeerPort(quint16 port)
{
    DIR *folder = opendir("/proc/self/fd");
    if (!folder)
        return 0;
    // Reading the folder takes a descriptor of its own, which shows up in the listing.
    const int own = dirfd(folder);
    int changed = 0;
    while (const dirent *entry = readdir(folder)) {
        char *end = nullptr;
        const long number = std::strtol(entry->d_name, &end, 10);
        // Skips "." and "..", where strtol finds no digits and leaves end at the start of the
        // name.
        if (end == entry->d_name || *end != '\0' || number < 0 || number == own)
            continue;
        const int fd = int(number);
        if (!isTcpStream(fd) || !peerPortIs(fd, port))
            continue;
        int on = 0;
        socklen_t size = sizeof on;
        if (getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &size) != 0 || on)
            continue;
        on = 1;
        if (setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) == 0)
            ++changed;
    }
    closedir(folder);
    return changed;
}
