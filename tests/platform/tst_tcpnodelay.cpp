// SPDX-License-Identifier: GPL-3.0-or-later
// Turning Nagle off on the process's own connections to one port.
#include "SocketHandle.h"
#include "TcpNoDelay.h"

#include <QtTest>

#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {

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
        SocketHandle service, other;
        const quint16 servicePort = service.listenOnLoopback();
        const quint16 otherPort = other.listenOnLoopback();
        QVERIFY(servicePort != 0 && otherPort != 0);
        SocketHandle first, firstAccepted, second, secondAccepted, elsewhere, elsewhereAccepted;
        QVERIFY(first.connectTo(service, servicePort, firstAccepted));
        QVERIFY(second.connectTo(service, servicePort, secondAccepted));
        QVERIFY(elsewhere.connectTo(other, otherPort, elsewhereAccepted));
        int pair[2] = {-1, -1};
        QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        SocketHandle local, localPeer;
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
        SocketHandle unused;
        const quint16 port = unused.listenOnLoopback();
        QVERIFY(port != 0);
        QCOMPARE(TcpNoDelay::applyToPeerPort(port), 0);
    }
};

QTEST_GUILESS_MAIN(TestTcpNoDelay)
#include "tst_tcpnodelay.moc"
