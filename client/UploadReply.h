// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "HttpResponseParser.h"

#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QVector>

class QIODevice;
class QSslSocket;
class UploadConnectionPool;

// One POST of a large body, written straight from `body` to its own connection.
//
// The toolkit's network manager hands a streamed body from the owner's thread to its own in small
// copies, one queued signal each; on a fast link that halves the rate of an upload. This reply
// speaks HTTP/1.1 itself on a socket of the owner's thread: the request head (the request's raw
// headers in their order, then Content-Length), then the body in pieces read as the socket drains,
// so memory stays flat whatever the size. It behaves as the manager's replies do towards their
// users: errorOccurred() before finished(), uploadProgress() (at each whole percent, otherwise at
// most ten times a second, always for the last byte), sslErrors(), abort(), the answer's status
// attributes, headers and body. An ignore applies only to the TLS errors it names: the list given
// to ignoreSslErrors(list), or, for ignoreSslErrors() called from a slot of sslErrors(), the
// errors of that very report; a call at any other time ignores nothing.
//
// The proxy is the one the application's proxy settings give for the address, as for every other
// request: a web proxy gets a plain-HTTP request in absolute form (so it can forward it) and is
// asked with CONNECT for a tunnel for a TLS one; a SOCKS proxy tunnels both; loopback addresses
// are never proxied.
//
// With a `pool`, a direct connection (no proxy) that the host keeps open is handed to it once the
// answer has been read, and the next reply to the same host starts on it without a new TCP and
// TLS handshake; otherwise the connection is closed once the answer has been read.
//
// The answer is bounded like every answer of the service (ReplyLimit::common): a larger one fails
// as malformed. A connection on which nothing moves for stallMs fails with TimeoutError, and so
// does an answer that has not ended answerMs after the whole body left.
class UploadReply : public QNetworkReply
{
    Q_OBJECT

public:
    // `body` must be open for reading and know its size; it stays owned by the caller. Closed or
    // deleted before the whole of it went out, it fails the upload.
    static constexpr int stallMs = 120 * 1000;
    static constexpr int answerMs = 120 * 1000;

    UploadReply(const QNetworkRequest &request, QIODevice *body, QObject *parent = nullptr,
                UploadConnectionPool *pool = nullptr);
    ~UploadReply() override;

    void abort() override;
    void ignoreSslErrors() override;
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    void ignoreSslErrorsImplementation(const QList<QSslError> &errors) override;

private:
    void start();
    void watchSocket(bool https);
    // Hands the connection to the pool when the host keeps it and nothing is left on it.
    bool keepConnection(bool answerDelimited);
    void onConnected();
    void onTunnelConnected();
    void readTunnelAnswer();
    // "Proxy-Authorization: Basic ..." and its line end, or nothing without credentials.
    QByteArray proxyAuthorization() const;
    static QString proxySignInText(const HttpResponseParser &proxyAnswer);
    void onBytesWritten();
    // Restarts the stall timer while the body goes out; once it has left, the answer's deadline.
    void watchProgress();
    // Bytes handed to the socket that have not left it yet, plain and encrypted.
    qint64 unsentBytes() const;
    // Bytes of the body that have left the socket.
    qint64 bodyBytesSent() const;
    void onReadyRead();
    void onDisconnected();
    void onSocketError();
    void onSslErrors(const QList<QSslError> &errors);
    // Tops the socket's outgoing buffer up from the body.
    void pump();
    void reportProgress(bool force);
    void readAnswer(bool answerDelimited = false);
    // Ends the reply: an error (when not NoError) and finished(), in that order, once.
    void finish(NetworkError error, const QString &text);
    void closeConnection();
    QByteArray requestHead() const;

    QPointer<QIODevice> body;     // gone if its owner deletes it early: the upload then fails
    QSslSocket *socket = nullptr; // owned
    QPointer<UploadConnectionPool> pool;
    bool reused = false;      // the connection served an earlier upload
    QNetworkProxy proxy;      // the web proxy in use, if any
    bool viaWebProxy = false; // plain HTTP to a web proxy, in absolute form
    bool tunnelling = false;  // waiting for the web proxy to open a TLS tunnel
    HttpResponseParser tunnelAnswer;
    QList<QSslError> reportedTlsErrors; // while sslErrors() is being emitted
    QList<QSslError> ignoredTlsErrors;
    bool done = false;
    bool pumping = false;
    bool pumpQueued = false;
    qint64 headSize = 0;
    qint64 bodySize = 0;
    qint64 queued = 0; // head and body bytes handed to the socket
    qint64 lastReported = -1;
    QElapsedTimer sinceReport;
    QVector<char> buffer;
    HttpResponseParser answer;
    QTimer watchdog;
    bool answerAwaited = false;
    QByteArray answerBody;
    qint64 answerRead = 0;
};
