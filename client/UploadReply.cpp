// SPDX-License-Identifier: GPL-3.0-or-later
#include "UploadReply.h"

#include "ReplyLimit.h"
#include "TcpSendQueue.h"
#include "UploadConnectionPool.h"

#include <QDebug>
#include <QIODevice>
#include <QNetworkProxyFactory>
#include <QNetworkProxyQuery>
#include <QSslSocket>
#include <QTimer>

#include <cstring>

namespace {

// The body goes out in pieces of this size, and the socket never holds more than a few of them
// unsent, counted before and after encryption: enough to keep a fast link busy, little enough to
// keep memory flat. Large pieces keep the count of hand-overs low: each one is copied into the
// socket, encrypted and copied again, and written to the system in as few calls as it takes.
constexpr qint64 pieceSize = 256 * 1024;
constexpr qint64 socketBacklog = 4 * pieceSize;
// At most this much goes out before the event loop gets its turn again.
constexpr qint64 roundSize = 16 * pieceSize;
constexpr int progressIntervalMs = 100;

QNetworkReply::NetworkError errorOfStatus(int status)
{
    switch (status) {
    case 400:
    case 418:
        return QNetworkReply::ProtocolInvalidOperationError;
    case 401:
        return QNetworkReply::AuthenticationRequiredError;
    case 403:
        return QNetworkReply::ContentAccessDenied;
    case 404:
        return QNetworkReply::ContentNotFoundError;
    case 405:
        return QNetworkReply::ContentOperationNotPermittedError;
    case 407:
        return QNetworkReply::ProxyAuthenticationRequiredError;
    case 409:
        return QNetworkReply::ContentConflictError;
    case 410:
        return QNetworkReply::ContentGoneError;
    case 500:
        return QNetworkReply::InternalServerError;
    case 501:
        return QNetworkReply::OperationNotImplementedError;
    case 503:
        return QNetworkReply::ServiceUnavailableError;
    default:
        break;
    }
    if (status >= 500)
        return QNetworkReply::UnknownServerError;
    if (status >= 400)
        return QNetworkReply::UnknownContentError;
    return QNetworkReply::NoError;
}

QNetworkReply::NetworkError errorOfSocket(QAbstractSocket::SocketError error, bool toWebProxy)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return toWebProxy ? QNetworkReply::ProxyConnectionRefusedError
                          : QNetworkReply::ConnectionRefusedError;
    case QAbstractSocket::HostNotFoundError:
        return toWebProxy ? QNetworkReply::ProxyNotFoundError : QNetworkReply::HostNotFoundError;
    case QAbstractSocket::RemoteHostClosedError:
        return QNetworkReply::RemoteHostClosedError;
    case QAbstractSocket::SocketTimeoutError:
        return toWebProxy ? QNetworkReply::ProxyTimeoutError : QNetworkReply::TimeoutError;
    case QAbstractSocket::SslHandshakeFailedError:
        return QNetworkReply::SslHandshakeFailedError;
    case QAbstractSocket::ProxyAuthenticationRequiredError:
        return QNetworkReply::ProxyAuthenticationRequiredError;
    case QAbstractSocket::ProxyConnectionRefusedError:
        return QNetworkReply::ProxyConnectionRefusedError;
    case QAbstractSocket::ProxyConnectionClosedError:
        return QNetworkReply::ProxyConnectionClosedError;
    case QAbstractSocket::ProxyConnectionTimeoutError:
        return QNetworkReply::ProxyTimeoutError;
    case QAbstractSocket::ProxyNotFoundError:
        return QNetworkReply::ProxyNotFoundError;
    case QAbstractSocket::ProxyProtocolError:
        return QNetworkReply::UnknownProxyError;
    default:
        return QNetworkReply::UnknownNetworkError;
    }
}

} // namespace

UploadReply::UploadReply(const QNetworkRequest &request, QIODevice *body, QObject *parent,
                         UploadConnectionPool *pool)
    : QNetworkReply(parent), body(body), pool(pool), bodySize(body->size()), buffer(int(pieceSize)),
      answer(ReplyLimit::common.bytes)
{
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, this,
            [this] { finish(TimeoutError, tr("The service did not answer in time")); });
    setRequest(request);
    setUrl(request.url());
    setOperation(QNetworkAccessManager::PostOperation);
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    // Like the manager's replies: nothing happens before the caller has connected its slots.
    QTimer::singleShot(0, this, &UploadReply::start);
}

UploadReply::~UploadReply()
{
    // The socket would otherwise report its closing to a half-destroyed reply.
    if (socket) {
        socket->disconnect(this);
        socket->abort();
    }
}

void UploadReply::start()
{
    if (done)
        return;
    watchdog.start(stallMs);
    const QUrl target = url();
    const bool https = target.scheme() == QLatin1String("https");
    if (!https && target.scheme() != QLatin1String("http")) {
        finish(ProtocolUnknownError, tr("Protocol \"%1\" is unknown").arg(target.scheme()));
        return;
    }
    const QString host = target.host();
    const quint16 port = quint16(target.port(https ? 443 : 80));

    // The application's proxy settings decide, as for every request of the manager (which leave
    // loopback addresses unproxied): the first proxy of their list that can carry the request.
    // A caching proxy cannot tunnel, so it serves plain HTTP only.
    const QList<QNetworkProxy> proxies =
        QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(target));
    // No list means no proxy; a list without a usable one is an error.
    QNetworkProxy chosen(proxies.isEmpty() ? QNetworkProxy::NoProxy : QNetworkProxy::DefaultProxy);
    for (const QNetworkProxy &candidate : proxies) {
        const QNetworkProxy::ProxyType type = candidate.type();
        if (type == QNetworkProxy::NoProxy || type == QNetworkProxy::HttpProxy ||
            type == QNetworkProxy::Socks5Proxy ||
            (type == QNetworkProxy::HttpCachingProxy && !https)) {
            chosen = candidate;
            break;
        }
    }
    if (chosen.type() == QNetworkProxy::DefaultProxy) {
        finish(ProxyNotFoundError, tr("No suitable proxy found"));
        return;
    }

    if (pool && chosen.type() == QNetworkProxy::NoProxy) {
        if (QSslSocket *kept = pool->take(UploadConnectionPool::keyOf(target))) {
            socket = kept;
            socket->setParent(this);
            reused = true;
            watchSocket(https);
            onConnected();
            return;
        }
    }

    // A web proxy is spoken to here, not through the socket's own proxy layer: that layer takes
    // every write at once, so the body would pile up in memory unseen by the backlog check.
    // Plain HTTP goes to it in absolute form, TLS through a tunnel asked for with CONNECT.
    socket = new QSslSocket(this);
    socket->setProxy(QNetworkProxy::NoProxy);
    QString connectHost = host;
    quint16 connectPort = port;
    if (chosen.type() == QNetworkProxy::HttpProxy ||
        chosen.type() == QNetworkProxy::HttpCachingProxy) {
        proxy = chosen;
        connectHost = chosen.hostName();
        connectPort = chosen.port();
        tunnelling = https;
        viaWebProxy = !https;
    } else if (chosen.type() == QNetworkProxy::Socks5Proxy) {
        socket->setProxy(chosen);
    }

    watchSocket(https);
    if (https) {
        connect(socket, &QSslSocket::encrypted, this, &UploadReply::onConnected);
        socket->setSslConfiguration(request().sslConfiguration());
        socket->setPeerVerifyName(host);
        if (!ignoredTlsErrors.isEmpty())
            socket->ignoreSslErrors(ignoredTlsErrors);
    }
    if (tunnelling) {
        connect(socket, &QAbstractSocket::connected, this, &UploadReply::onTunnelConnected);
        socket->connectToHost(connectHost, connectPort);
    } else if (https) {
        socket->connectToHostEncrypted(host, port);
    } else {
        connect(socket, &QAbstractSocket::connected, this, &UploadReply::onConnected);
        socket->connectToHost(connectHost, connectPort);
    }
}

void UploadReply::watchSocket(bool https)
{
    // Over TLS the plain bytes count as written once encrypted; only the encrypted ones leaving
    // the socket make room for more, and only they count as sent.
    if (https)
        connect(socket, &QSslSocket::encryptedBytesWritten, this, &UploadReply::onBytesWritten);
    else
        connect(socket, &QIODevice::bytesWritten, this, &UploadReply::onBytesWritten);
    connect(socket, &QIODevice::readyRead, this, &UploadReply::onReadyRead);
    connect(socket, &QAbstractSocket::disconnected, this, &UploadReply::onDisconnected);
    connect(socket, &QAbstractSocket::errorOccurred, this, &UploadReply::onSocketError);
    if (https) {
        connect(socket, QOverload<const QList<QSslError> &>::of(&QSslSocket::sslErrors), this,
                &UploadReply::onSslErrors);
    }
}

QByteArray UploadReply::proxyAuthorization() const
{
    if (proxy.user().isEmpty())
        return QByteArray();
    const QByteArray credentials = (proxy.user() + QLatin1Char(':') + proxy.password()).toUtf8();
    return "Proxy-Authorization: Basic " + credentials.toBase64() + "\r\n";
}

void UploadReply::onTunnelConnected()
{
    if (done || !socket)
        return;
    const QUrl target = url();
    QByteArray authority = target.host(QUrl::FullyEncoded).toLatin1();
    if (authority.contains(':'))
        authority = '[' + authority + ']';
    authority += ':' + QByteArray::number(target.port(443));
    socket->write("CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n" +
                  proxyAuthorization() + "\r\n");
}

void UploadReply::readTunnelAnswer()
{
    const HttpResponseParser::State state = tunnelAnswer.feed(socket->readAll());
    if (state == HttpResponseParser::Malformed) {
        finish(UnknownProxyError, tr("The proxy's answer cannot be read: %1")
                                      .arg(QString::fromLatin1(tunnelAnswer.errorText())));
        return;
    }
    if (!tunnelAnswer.headerComplete())
        return;
    const int status = tunnelAnswer.statusCode();
    if (status / 100 == 2) {
        tunnelling = false;
        socket->startClientEncryption();
        return;
    }
    if (status == 407) {
        finish(ProxyAuthenticationRequiredError, proxySignInText(tunnelAnswer));
        return;
    }
    finish(ProxyConnectionRefusedError, tr("The proxy refused the connection: %1 %2")
                                            .arg(status)
                                            .arg(QString::fromLatin1(tunnelAnswer.reasonPhrase())));
}

QString UploadReply::proxySignInText(const HttpResponseParser &proxyAnswer)
{
    // Credentials go out as Basic, the one scheme that needs no exchange first.
    const QByteArray challenge = proxyAnswer.headerValue("Proxy-Authenticate").trimmed();
    const int space = challenge.indexOf(' ');
    const QByteArray scheme = space < 0 ? challenge : challenge.left(space);
    if (scheme.isEmpty())
        return tr("The proxy refused the upload: it asks for a sign-in");
    return tr("The proxy refused the upload: it asks for a sign-in (%1)")
        .arg(QString::fromLatin1(scheme));
}

QByteArray UploadReply::requestHead() const
{
    const QNetworkRequest &req = request();
    const QUrl target = url();
    QByteArray path = target.path(QUrl::FullyEncoded).toLatin1();
    if (path.isEmpty())
        path = "/";
    if (target.hasQuery())
        path += '?' + target.query(QUrl::FullyEncoded).toLatin1();
    if (viaWebProxy) {
        // Absolute form: the proxy needs to know where to forward the request.
        path = target.toEncoded(QUrl::RemoveUserInfo | QUrl::RemoveFragment | QUrl::RemovePath |
                                QUrl::RemoveQuery) +
               path;
    }

    QByteArray head = "POST " + path + " HTTP/1.1\r\n";
    const QList<QByteArray> names = req.rawHeaderList();
    bool hasHost = false;
    bool hasLength = false;
    for (const QByteArray &name : names) {
        hasHost = hasHost || name.compare("Host", Qt::CaseInsensitive) == 0;
        hasLength = hasLength || name.compare("Content-Length", Qt::CaseInsensitive) == 0;
        head += name + ": " + req.rawHeader(name) + "\r\n";
    }
    if (!hasHost) {
        QByteArray host = target.host(QUrl::FullyEncoded).toLatin1();
        if (target.port() != -1)
            host += ':' + QByteArray::number(target.port());
        head += "Host: " + host + "\r\n";
    }
    if (!hasLength)
        head += "Content-Length: " + QByteArray::number(bodySize) + "\r\n";
    if (viaWebProxy)
        head += proxyAuthorization();
    return head + "\r\n";
}

void UploadReply::onConnected()
{
    if (done || !socket)
        return;
    // The request goes out in pieces; none may wait for the acknowledgement of the one before
    // (the host delays that while it has nothing to say, some 40 ms).
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // To a peer on this machine, what the system queues beyond the window is sent from the
    // receiver's acknowledgements, in the time of the process reading it; a short queue keeps
    // that work here. Over a real link the default queue stays: it covers the event loop's
    // pauses.
    if (socket->peerAddress().isLoopback())
        TcpSendQueue::limitUnsent(socket->socketDescriptor(), TcpSendQueue::loopbackUnsentBytes);
    const QByteArray head = requestHead();
    headSize = head.size();
    socket->write(head);
    queued = headSize;
    pump();
}

void UploadReply::pump()
{
    // The handshake writes too; the body waits for the request head. Handing a piece to the
    // connection reports written bytes, which would come back here before the piece is counted.
    pumpQueued = false;
    if (headSize == 0 || pumping)
        return;
    pumping = true;
    const qint64 total = headSize + bodySize;
    // Where the connection takes everything at once, the loop would not end before the body
    // does: after a round's worth the event loop gets its turn (a cut connection, an abort, the
    // user interface), and the pump goes on from there.
    qint64 round = 0;
    while (!done && socket && queued < total && unsentBytes() < socketBacklog) {
        if (round >= roundSize) {
            if (!pumpQueued) {
                pumpQueued = true;
                QMetaObject::invokeMethod(this, &UploadReply::pump, Qt::QueuedConnection);
            }
            break;
        }
        const qint64 count =
            body ? body->read(buffer.data(), qMin(pieceSize, total - queued)) : qint64(-1);
        if (count <= 0) {
            qDebug() << Q_FUNC_INFO << "the body ended after" << (queued - headSize) << "of"
                     << bodySize << "bytes";
            finish(UnknownNetworkError, tr("The data to upload could not be read"));
            break;
        }
        socket->write(buffer.constData(), count);
        queued += count;
        round += count;
        // Each piece goes to the connection at once, encrypted where TLS is on. Left to the
        // event loop, the pieces of the whole backlog would pile up in the socket first and then
        // pass through it in one go, in buffers the size of the backlog that are taken from the
        // system and given back every round: fresh pages to fault in for every byte sent.
        socket->flush();
        // What a flush sent is not always reported by the socket: progress is looked at here.
        reportProgress(false);
    }
    pumping = false;
}

void UploadReply::onBytesWritten()
{
    reportProgress(false);
    watchProgress();
    pump();
}

void UploadReply::watchProgress()
{
    if (answerAwaited || done)
        return;
    if (headSize > 0 && bodyBytesSent() == bodySize && unsentBytes() == 0) {
        answerAwaited = true;
        watchdog.start(answerMs);
    } else {
        watchdog.start(stallMs);
    }
}

qint64 UploadReply::unsentBytes() const
{
    return socket ? socket->bytesToWrite() + socket->encryptedBytesToWrite() : 0;
}

qint64 UploadReply::bodyBytesSent() const
{
    // Encryption adds a little to every record, so over TLS this runs slightly behind; it reaches
    // the whole body once nothing is left in the socket.
    return qBound(qint64(0), queued - headSize - unsentBytes(), bodySize);
}

void UploadReply::reportProgress(bool force)
{
    const qint64 sent = qMax(bodyBytesSent(), lastReported);
    if (headSize == 0 || sent == lastReported)
        return;
    const auto percent = [this](qint64 bytes) { return bodySize > 0 ? bytes * 100 / bodySize : 0; };
    if (!force && sent != bodySize && sinceReport.isValid() &&
        sinceReport.elapsed() < progressIntervalMs &&
        percent(sent) == percent(qMax(qint64(0), lastReported))) {
        return;
    }
    lastReported = sent;
    sinceReport.start();
    emit uploadProgress(sent, bodySize);
}

void UploadReply::onReadyRead()
{
    if (done || !socket)
        return;
    if (tunnelling) {
        readTunnelAnswer();
        return;
    }
    const QByteArray data = socket->readAll();
    const HttpResponseParser::State state = answer.feed(data);
    if (state == HttpResponseParser::Malformed)
        finish(ProtocolFailure, QString::fromLatin1(answer.errorText()));
    else if (state == HttpResponseParser::Complete)
        readAnswer(true);
}

bool UploadReply::keepConnection(bool answerDelimited)
{
    // Only a connection whose answer ended by its own length, after the whole request went out,
    // is at a request boundary; one whose TLS errors were waved through is not reused unasked.
    if (!pool || !socket || !answerDelimited || viaWebProxy || !proxy.hostName().isEmpty() ||
        socket->proxy().type() != QNetworkProxy::NoProxy || !ignoredTlsErrors.isEmpty() ||
        queued != headSize + bodySize || unsentBytes() > 0 || socket->bytesAvailable() > 0 ||
        answer.headerValue("Connection").toLower().contains("close"))
        return false;
    QSslSocket *kept = socket;
    kept->disconnect(this);
    socket = nullptr;
    pool->keep(UploadConnectionPool::keyOf(url()), kept,
               UploadConnectionPool::idleLimitMs(answer.headerValue("Keep-Alive")));
    return true;
}

void UploadReply::readAnswer(bool answerDelimited)
{
    reportProgress(true);
    const int status = answer.statusCode();
    setAttribute(QNetworkRequest::HttpStatusCodeAttribute, status);
    setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, answer.reasonPhrase());
    const QList<HttpResponseParser::Header> headers = answer.headers();
    for (const HttpResponseParser::Header &header : headers)
        setRawHeader(header.first, header.second);
    answerBody = answer.body();
    answerRead = 0;
    if (!keepConnection(answerDelimited))
        closeConnection();
    emit metaDataChanged();
    if (!answerBody.isEmpty())
        emit readyRead();

    NetworkError error = errorOfStatus(status);
    if (error == ProxyAuthenticationRequiredError && !viaWebProxy)
        error = UnknownContentError;
    if (error == ProxyAuthenticationRequiredError) {
        finish(error, proxySignInText(answer));
        return;
    }
    // The address is not named: it carries the session.
    const QString where = url().toString(QUrl::RemoveUserInfo | QUrl::RemovePath |
                                         QUrl::RemoveQuery | QUrl::RemoveFragment);
    finish(error, tr("Error transferring to %1 - server replied: %2")
                      .arg(where, QString::fromLatin1(answer.reasonPhrase())));
}

void UploadReply::onDisconnected()
{
    if (!done)
        onSocketError();
}

void UploadReply::onSocketError()
{
    if (done || !socket)
        return;
    const QAbstractSocket::SocketError error = socket->error();
    // Whatever arrived before the end still counts: a body may run to the end of the connection.
    if (socket->bytesAvailable() > 0)
        answer.feed(socket->readAll());
    if (answer.state() == HttpResponseParser::Incomplete &&
        (error == QAbstractSocket::RemoteHostClosedError ||
         socket->state() == QAbstractSocket::UnconnectedState)) {
        answer.finishAtEnd();
    }
    if (answer.state() == HttpResponseParser::Complete) {
        readAnswer();
        return;
    }
    reportProgress(true);
    QString text = socket->errorString();
    if (answer.state() == HttpResponseParser::Malformed)
        text = QString::fromLatin1(answer.errorText());
    NetworkError replyError = errorOfSocket(error, !proxy.hostName().isEmpty() && headSize == 0);
    if (tunnelling && replyError == RemoteHostClosedError)
        replyError = ProxyConnectionClosedError;
    if (replyError == UnknownNetworkError && socket->state() == QAbstractSocket::UnconnectedState &&
        error == QAbstractSocket::UnknownSocketError) {
        replyError = RemoteHostClosedError;
    }
    qDebug() << Q_FUNC_INFO << "connection error" << int(error) << text << "after"
             << qMax(qint64(0), lastReported) << "of" << bodySize << "bytes";
    finish(replyError, text);
}

void UploadReply::onSslErrors(const QList<QSslError> &errors)
{
    reportedTlsErrors = errors;
    emit sslErrors(errors);
    reportedTlsErrors.clear();
}

void UploadReply::ignoreSslErrors()
{
    // Never "every error from now on": only the errors the caller was just shown.
    if (!reportedTlsErrors.isEmpty())
        ignoreSslErrorsImplementation(reportedTlsErrors);
}

void UploadReply::ignoreSslErrorsImplementation(const QList<QSslError> &errors)
{
    // The socket goes on only when every error of its handshake is in this list.
    ignoredTlsErrors = errors;
    if (socket)
        socket->ignoreSslErrors(ignoredTlsErrors);
}

void UploadReply::abort()
{
    if (done)
        return;
    finish(OperationCanceledError, tr("Operation canceled"));
    close();
}

void UploadReply::finish(NetworkError error, const QString &text)
{
    if (done)
        return;
    done = true;
    watchdog.stop();
    closeConnection();
    if (error != NoError) {
        setError(error, text);
        emit errorOccurred(error);
    }
    setFinished(true);
    emit finished();
}

void UploadReply::closeConnection()
{
    if (!socket)
        return;
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    socket = nullptr;
}

qint64 UploadReply::bytesAvailable() const
{
    return answerBody.size() - answerRead + QNetworkReply::bytesAvailable();
}

qint64 UploadReply::readData(char *data, qint64 maxSize)
{
    const qint64 count = qMin(maxSize, qint64(answerBody.size()) - answerRead);
    if (count <= 0)
        return isFinished() ? -1 : 0;
    std::memcpy(data, answerBody.constData() + answerRead, size_t(count));
    answerRead += count;
    return count;
}
