// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QObject>
#include <QString>

class QSslSocket;
class QTimer;
class QUrl;

// Connections to upload hosts that stay open between uploads, as HTTP/1.1 allows: the next
// upload to the same host skips the TCP and TLS handshakes. A connection is kept only for as long
// as the host said it would keep it (less a margin), and it is dropped as soon as the host closes
// it or sends anything unasked. Only direct connections are kept (no proxy).
class UploadConnectionPool : public QObject
{
    Q_OBJECT

public:
    explicit UploadConnectionPool(QObject *parent = nullptr);
    ~UploadConnectionPool() override;

    // Which kept connections may serve a request to `url`.
    static QString keyOf(const QUrl &url);
    // How long to keep a connection idle, from the answer's "Keep-Alive" header ("timeout=N");
    // 0: not at all.
    static int idleLimitMs(const QByteArray &keepAliveHeader);

    // A connection kept for `key`, still open and quiet, or null. The caller owns it from then on.
    QSslSocket *take(const QString &key);
    // Keeps `socket` (connected, with nothing unread and nothing left to send) for `idleMs`.
    void keep(const QString &key, QSslSocket *socket, int idleMs);
    void clear();
    int idleCount() const { return idle.size(); }

private:
    struct Idle
    {
        QString key;
        QSslSocket *socket;
        QTimer *expiry;
    };

    void drop(QSslSocket *socket);
    static bool stillQuiet(QSslSocket *socket);

    QList<Idle> idle;
};
