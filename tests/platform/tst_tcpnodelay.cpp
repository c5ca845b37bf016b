// SPDX-License-Identifier: GPL-3.0-or-later
// Turning Nagle off on the process's own connections to one port.
#include "TcpNoDelay.h"

#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

struct Descriptor
{
    int fd = -1;
    Descriptor() = default;
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// A listening loopback socket; its port.
quint16 listen(Descriptor &listener)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    listener.fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listener.fd < 0 ||
        ::bind(listener.fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(listener.fd, 4) != 0 ||
        ::getsockname(listener.fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

bool connectTo(Descriptor &socket, Descriptor &accepted, const Descriptor &listener, quint16 port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    socket.fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (socket.fd < 0 ||
        ::connect(socket.fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        return false;
    accepted.fd = ::accept(listener.fd, nullptr, nullptr);
    return accepted.fd >= 0;
}

int noDelay(int fd)
{
    int on = -1;
    socklen_t size = sizeof on;
    return ::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &size) == 0 ? on : -1;
}

} // namespace

class TestTcpNoDelay : public QObject
{
    Q_OBJECT

private slots:
    void onlyConnectionsToThePortChange()
    {
        Descriptor service, other;
        const quint16 servicePort = listen(service);
        const quint16 otherPort = listen(other);
        QVERIFY(servicePort != 0 && otherPort != 0);
        Descriptor first, firstAccepted, second, secondAccepted, elsewhere, elsewhereAccepted;
        QVERIFY(connectTo(first, firstAccepted, service, servicePort));
        QVERIFY(connectTo(second, secondAccepted, service, servicePort));
        QVERIFY(connectTo(elsewhere, elsewhereAccepted, other, otherPort));
        int pair[2] = {-1, -1};
        QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        Descriptor local, localPeer;
        local.fd = pair[0];
        localPeer.fd = pair[1];
        const int on = 1;
        QCOMPARE(::setsockopt(second.fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on), 0);

        // Of the two connections to the port, the one with Nagle still on is changed.
        QCOMPARE(TcpNoDelay::applyToPeerPort(servicePort), 1);
        QCOMPARE(noDelay(first.fd), 1);
        QCOMPARE(noDelay(second.fd), 1);
        // The service's own ends, a connection elsewhere and a local socket are left alone.
        QCOMPARE(noDelay(firstAccepted.fd), 0);
        QCOMPARE(noDelay(elsewhere.fd), 0);
        QCOMPARE(noDelay(service.fd), 0);
        QCOMPARE(TcpNoDelay::applyToPeerPort(servicePort), 0);
    }

    void aPortNobodyUsesChangesNothing()
    {
        Descriptor unused;
        const quint16 port = listen(unused);
        QVERIFY(port != 0);
        QCOMPARE(TcpNoDelay::applyToPeerPort(port), 0);
    }
};

QTEST_GUILESS_MAIN(TestTcpNoDelay)
#include "tst_tcpnodelay.moc"
