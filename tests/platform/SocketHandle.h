// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// A socket descriptor closed with its holder, and loopback TCP connections made with plain
// sockets, so that tests see the system's own view of them.
class SocketHandle
{
public:
    int fd = -1;

    SocketHandle() = default;
    explicit SocketHandle(int fd) : fd(fd) {}
    ~SocketHandle()
    {
        if (fd >= 0)
            ::close(fd);
    }
    SocketHandle(const SocketHandle &) = delete;
    SocketHandle &operator=(const SocketHandle &) = delete;

    // Makes this a listening socket on a free port of 127.0.0.1; the port, or 0.
    quint16 listenOnLoopback()
    {
        sockaddr_in address = loopback(0);
        socklen_t length = sizeof address;
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            ::listen(fd, 4) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return 0;
        return ntohs(address.sin_port);
    }

    // Connects this to `listener` at `port` and accepts the connection into `accepted`, which
    // nobody reads unless the test does.
    bool connectTo(const SocketHandle &listener, quint16 port, SocketHandle &accepted)
    {
        const sockaddr_in address = loopback(port);
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0 ||
            ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
            return false;
        accepted.fd = ::accept(listener.fd, nullptr, nullptr);
        return accepted.fd >= 0;
    }

private:
    static sockaddr_in loopback(quint16 port)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        return address;
    }
};
