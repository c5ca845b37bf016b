// SPDX-License-Identifier: GPL-3.0-or-later
#include "SingleApplication.h"

#include "InstanceChannel.h"

#include <QDataStream>
#include <QDeadlineTimer>
#include <QDebug>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QSharedPointer>
#include <QThread>

namespace {

// A message larger than this is not a list of paths; it is refused rather than buffered.
constexpr quint32 maxMessageBytes = 16 * 1024 * 1024;

} // namespace

SingleApplication::SingleApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    const QString base = InstanceChannel::basePath(InstanceChannel::currentExecutable(argv[0]));
    instanceId = QFileInfo(base).fileName();
    socketPath = InstanceChannel::socketPath(base);
    lockFile = new QLockFile(InstanceChannel::lockPath(base));
    // Only a lock whose process is gone counts as stale; a long-running instance keeps its lock.
    lockFile->setStaleLockTime(0);
}

SingleApplication::~SingleApplication()
{
    if (server) {
        server->close();
        delete server;
    }
    delete lockFile; // unlocks
}

bool SingleApplication::isRunning()
{
    if (runningState >= 0)
        return runningState == 1;
    if (lockFile->tryLock(0)) {
        runningState = startServer() ? 0 : 1;
    } else {
        runningState = 1;
    }
    return runningState == 1;
}

bool SingleApplication::startServer()
{
    server = new QLocalServer;
    server->setSocketOptions(QLocalServer::UserAccessOption);
    // We hold the lock, so a socket file left at our name belongs to a dead instance.
    QLocalServer::removeServer(socketPath);
    if (!server->listen(socketPath)) {
        qWarning() << "SingleApplication: cannot listen on" << socketPath << server->errorString();
        return true; // we still own the lock: nobody else may start, so we are the instance
    }
    connect(server, &QLocalServer::newConnection, this, &SingleApplication::onNewConnection);
    return true;
}

void SingleApplication::onNewConnection()
{
    while (QLocalSocket *socket = server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // The peer is another process of ours; still, a half-sent message must not block the
        // tray, so the message is gathered as it arrives instead of waited for.
        auto buffer = QSharedPointer<QByteArray>::create();
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            if (buffer->size() < 4)
                return;
            QDataStream header(*buffer);
            quint32 length = 0;
            header >> length;
            if (length > maxMessageBytes) {
                qWarning() << "SingleApplication: message too large, ignored";
                socket->abort();
                return;
            }
            if (quint32(buffer->size()) - 4 < length)
                return;
            const QString message = QString::fromUtf8(buffer->mid(4, int(length)));
            buffer->clear();
            socket->write("1");
            socket->flush();
            // Delivered once this slot has returned: a receiver may open windows or run a loop
            // of its own, during which this socket can be disconnected and deleted under the
            // toolkit's reading code.
            QMetaObject::invokeMethod(
                this, [this, message] { emit messageReceived(message); }, Qt::QueuedConnection);
        });
    }
}

bool SingleApplication::sendMessage(const QString &message, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    // The first instance may have taken the lock a moment ago and not be listening yet.
    for (;;) {
        socket.connectToServer(socketPath);
        if (socket.waitForConnected(int(qMax<qint64>(1, deadline.remainingTime()))))
            break;
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }

    const QByteArray utf8 = message.toUtf8();
    QByteArray packet;
    QDataStream out(&packet, QIODevice::WriteOnly);
    out << quint32(utf8.size());
    packet.append(utf8);
    socket.write(packet);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(int(qMax<qint64>(1, deadline.remainingTime()))))
            return false;
    }
    if (!socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
        return false;
    return socket.read(1) == "1";
}
