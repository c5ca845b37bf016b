// SPDX-License-Identifier: GPL-3.0-or-later
#include "UploadConnectionPool.h"

#include <QSslSocket>
#include <QTimer>
#include <QUrl>

#include <sys/socket.h>

#include <cerrno>

namespace {

// A host that names no time-out is trusted for this long only.
constexpr int defaultIdleMs = 2000;
// The host's own time-out, less this margin, so that it never closes while a request is on its
// way: a request sent on a connection the host is closing would fail.
constexpr int marginMs = 1000;
constexpr int maxIdleMs = 60000;
// Uploads run one at a time; one spare connection per host is enough.
constexpr int maxIdlePerHost = 1;

} // namespace

UploadConnectionPool::UploadConnectionPool(QObject *parent) : QObject(parent) {}

UploadConnectionPool::~UploadConnectionPool()
{
    clear();
}

QString UploadConnectionPool::keyOf(const QUrl &url)
{
    const bool https = url.scheme() == QLatin1String("https");
    return url.scheme() + QLatin1String("://") + url.host(QUrl::FullyEncoded).toLower() +
           QLatin1Char(':') + QString::number(url.port(https ? 443 : 80));
}

int UploadConnectionPool::idleLimitMs(const QByteArray &keepAliveHeader)
{
    const QList<QByteArray> parts = keepAliveHeader.split(',');
    for (const QByteArray &part : parts) {
        const int equals = part.indexOf('=');
        if (equals < 0 || part.left(equals).trimmed().toLower() != "timeout")
            continue;
        bool ok = false;
        const qint64 seconds = part.mid(equals + 1).trimmed().toLongLong(&ok);
        if (!ok || seconds < 0)
            return defaultIdleMs;
        return int(qBound(qint64(0), seconds * 1000 - marginMs, qint64(maxIdleMs)));
    }
    return defaultIdleMs;
}

bool UploadConnectionPool::stillQuiet(QSslSocket *socket)
{
    if (socket->state() != QAbstractSocket::ConnectedState || socket->bytesAvailable() > 0 ||
        socket->bytesToWrite() > 0 || socket->encryptedBytesToWrite() > 0)
        return false;
    // The event loop may not have seen yet what the host sent: a close, or a TLS alert before
    // it. Anything readable on an idle connection means it cannot carry another request.
    const qintptr fd = socket->socketDescriptor();
    if (fd < 0)
        return false;
    char byte = 0;
    const ssize_t got = ::recv(int(fd), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

QSslSocket *UploadConnectionPool::take(const QString &key)
{
    for (int i = 0; i < idle.size(); ++i) {
        if (idle.at(i).key != key)
            continue;
        const Idle entry = idle.takeAt(i);
        delete entry.expiry;
        entry.socket->disconnect(this);
        if (!stillQuiet(entry.socket)) {
            entry.socket->abort();
            entry.socket->deleteLater();
            return nullptr;
        }
        entry.socket->setParent(nullptr);
        return entry.socket;
    }
    return nullptr;
}

void UploadConnectionPool::keep(const QString &key, QSslSocket *socket, int idleMs)
{
    int kept = 0;
    for (const Idle &entry : qAsConst(idle))
        kept += entry.key == key ? 1 : 0;
    if (idleMs <= 0 || kept >= maxIdlePerHost) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    socket->setParent(this);
    auto *expiry = new QTimer(this);
    expiry->setSingleShot(true);
    connect(expiry, &QTimer::timeout, this, [this, socket]() { drop(socket); });
    expiry->start(idleMs);
    // The host may close at any time; so does anything it sends unasked.
    connect(socket, &QAbstractSocket::disconnected, this, [this, socket]() { drop(socket); });
    connect(socket, &QAbstractSocket::errorOccurred, this, [this, socket]() { drop(socket); });
    connect(socket, &QIODevice::readyRead, this, [this, socket]() { drop(socket); });
    idle.append({key, socket, expiry});
}

void UploadConnectionPool::drop(QSslSocket *socket)
{
    for (int i = 0; i < idle.size(); ++i) {
        if (idle.at(i).socket != socket)
            continue;
        const Idle entry = idle.takeAt(i);
        entry.expiry->deleteLater();
        entry.socket->disconnect(this);
        entry.socket->abort();
        entry.socket->deleteLater();
        return;
    }
}

void UploadConnectionPool::clear()
{
    while (!idle.isEmpty())
        drop(idle.first().socket);
}
