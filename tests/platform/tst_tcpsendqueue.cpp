// SPDX-License-Identifier: GPL-3.0-or-later
// Limiting what a TCP socket queues beyond its peer's window.
#include "SocketHandle.h"
#include "TcpSendQueue.h"

#include <QtTest>

#include <cerrno>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>

#include <vector>

namespace {

// A connected loopback pair whose accepting end never reads; the writer does not block.
bool connectedPair(SocketHandle &listener, SocketHandle &writer, SocketHandle &reader)
{
    const quint16 port = listener.listenOnLoopback();
    return port != 0 && writer.connectTo(listener, port, reader) &&
           ::fcntl(writer.fd, F_SETFL, O_NONBLOCK) == 0;
}

// Writes until the socket says it is full; the bytes it took.
qint64 writeUntilFull(int fd)
{
    const std::vector<char> piece(256 * 1024, 'x');
    qint64 taken = 0;
    for (;;) {
        const ssize_t n = ::send(fd, piece.data(), piece.size(), MSG_NOSIGNAL);
        if (n > 0) {
            taken += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) ? taken : -1;
    }
}

} // namespace

class TestTcpSendQueue : public QObject
{
    Q_OBJECT

private slots:
    void aPeerThatDoesNotReadLeavesLittleUnsent()
    {
        // Once the peer's window is full, the socket says so with about the limit waiting: the
        // system checks it before each new segment, so one segment may go beyond it.
        constexpr int bound = TcpSendQueue::loopbackUnsentBytes + 128 * 1024;
        SocketHandle listener, writer, reader;
        QVERIFY(connectedPair(listener, writer, reader));
        QVERIFY(TcpSendQueue::limitUnsent(writer.fd, TcpSendQueue::loopbackUnsentBytes));
        int value = 0;
        socklen_t size = sizeof value;
        QCOMPARE(::getsockopt(writer.fd, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &value, &size), 0);
        QCOMPARE(value, TcpSendQueue::loopbackUnsentBytes);
        QVERIFY(writeUntilFull(writer.fd) > 0);
        int unsent = -1;
        QCOMPARE(::ioctl(writer.fd, SIOCOUTQNSD, &unsent), 0);
        QVERIFY2(unsent <= bound, qPrintable(QString::number(unsent)));

        // Left to the system's default, the same socket queues far more.
        QFile setting(QStringLiteral("/proc/sys/net/ipv4/tcp_notsent_lowat"));
        if (!setting.open(QIODevice::ReadOnly) || setting.readAll().trimmed() != "4294967295")
            QSKIP("this system limits unsent bytes by default");
        SocketHandle otherListener, otherWriter, otherReader;
        QVERIFY(connectedPair(otherListener, otherWriter, otherReader));
        QVERIFY(writeUntilFull(otherWriter.fd) > 0);
        int unlimited = -1;
        QCOMPARE(::ioctl(otherWriter.fd, SIOCOUTQNSD, &unlimited), 0);
        QVERIFY2(unlimited > bound, qPrintable(QString::number(unlimited)));
    }

    void whatIsNotATcpConnectionIsLeftAlone_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("bytes");
        QTest::newRow("no descriptor") << 0 << 65536;
        QTest::newRow("a datagram socket") << 1 << 65536;
        QTest::newRow("a pipe") << 2 << 65536;
        QTest::newRow("no limit asked") << 3 << 0;
    }

    void whatIsNotATcpConnectionIsLeftAlone()
    {
        QFETCH(int, kind);
        QFETCH(int, bytes);
        SocketHandle first, second;
        int pipeEnds[2] = {-1, -1};
        switch (kind) {
        case 1:
            first.fd = ::socket(AF_INET, SOCK_DGRAM, 0);
            break;
        case 2:
            QCOMPARE(::pipe(pipeEnds), 0);
            first.fd = pipeEnds[1];
            second.fd = pipeEnds[0];
            break;
        case 3:
            first.fd = ::socket(AF_INET, SOCK_STREAM, 0);
            break;
        default:
            break;
        }
        QVERIFY(kind == 0 || first.fd >= 0);
        QVERIFY(!TcpSendQueue::limitUnsent(first.fd, bytes));
    }
};

QTEST_GUILESS_MAIN(TestTcpSendQueue)
#include "tst_tcpsendqueue.moc"
