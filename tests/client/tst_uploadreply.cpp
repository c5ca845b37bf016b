// SPDX-License-Identifier: GPL-3.0-or-later
// The upload connection on its own: answers of every shape written by a plain socket server,
// the request a web proxy gets, abort, and TLS through a real proxy's tunnel.
#include "HttpResponseParser.h"
#include "ReferenceService.h"
#include "TinyProxy.h"
#include "UploadConnectionPool.h"
#include "UploadReply.h"

#include <QBuffer>
#include <QHostInfo>
#include <QNetworkProxy>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSslError>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// A peer that reads the request and answers with `pieces`, one every few milliseconds.
class ScriptedPeer : public QObject
{
public:
    // Written in order by answer(). An empty list sends nothing, so closeAfter then decides
    // whether the client sees the connection end or just waits.
    QList<QByteArray> pieces;
    // When false, the answer starts as soon as the blank line after the head has arrived, while
    // the body may still be on its way.
    bool waitForBody = true; // answer only once the whole body has arrived
    bool closeAfter = false; // close the connection after the last piece
    // Head and body together, never trimmed, so its size also tells a test how far an upload has
    // got.
    QByteArray received;
    bool peerClosed = false;

    bool listen() { return server.listen(QHostAddress::LocalHost); }
    quint16 port() const { return server.serverPort(); }

    // Made for a single connection: the socket, the received bytes and the answering flag are
    // shared, so a second client would replace the first one's socket and get no answer of its
    // own.
    ScriptedPeer()
    {
        connect(&server, &QTcpServer::newConnection, this, [this] {
            socket = server.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, this, [this] {
                received += socket->readAll();
                // A large body arrives in many readyRead signals. Without the flag, each one after
                // the request is complete would start the answer again from the first piece.
                if (!answering && requestArrived()) {
                    answering = true;
                    answer(0);
                }
            });
            connect(socket, &QTcpSocket::disconnected, this, [this] { peerClosed = true; });
        });
    }

    // Includes the blank line, so received.mid(head().size()) is the body. Call it only once the
    // head is in: before that indexOf gives -1 and the first three bytes come back.
    QByteArray head() const { return received.left(received.indexOf("\r\n\r\n") + 4); }

private:
    // Looks at everything received so far on each call, so it does not matter how the request was
    // split up on the way.
    bool requestArrived() const
    {
        const int end = received.indexOf("\r\n\r\n");
        if (end < 0)
            return false;
        if (!waitForBody)
            return true;
        // The match is case-sensitive and wants one space after the colon. A request whose head
        // lacks such a line never counts as complete while waitForBody is set.
        const QRegularExpressionMatch length =
            QRegularExpression(QStringLiteral("Content-Length: (\\d+)"))
                .match(QString::fromLatin1(received.left(end)));
        // With the blank line found at offset 100 and a length of 4, the request is complete at
        // 108 bytes: 100, the 4 bytes of the separator, and the body.
        return length.hasMatch() && received.size() >= end + 4 + length.captured(1).toLongLong();
    }
    // Writes one piece, then calls itself for the next through the timer, so the event loop, and
    // with it the client in the same thread, runs in between.
    void answer(int index)
    {
        if (!socket)
            return;
        // Reached after the last piece, or at once with index 0 when there are no pieces. Without
        // closeAfter the connection stays open, so any closing a test sees came from the client.
        if (index == pieces.size()) {
            // disconnectFromHost() lets bytes still waiting to be written go out first, so the
            // last piece is not lost.
            if (closeAfter)
                socket->disconnectFromHost();
            return;
        }
        socket->write(pieces[index]);
        // The pause lets the client read a piece before the next is sent, which is what exercises
        // answers split at odd places. Passing `this` as context drops the pending call if the
        // peer is destroyed first.
        QTimer::singleShot(15, this, [this, index] { answer(index + 1); });
    }

    QTcpServer server;
    // Owned by the server, which deletes it as its child.
    QTcpSocket *socket = nullptr;
    bool answering = false;
};

// A peer that answers every request on a connection, as a host that keeps connections open does,
// and counts the connections it was given.
class KeepAlivePeer : public QObject
{
public:
    QByteArray answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nKeep-Alive: timeout=5\r\n\r\nok";
    bool closeAfterAnswer = false; // the host ends each connection right after its answer
    // Compared with `requests`: two requests over one connection mean that the client reused it.
    int connections = 0;
    int requests = 0;

    bool listen() { return server.listen(QHostAddress::LocalHost); }
    quint16 port() const { return server.serverPort(); }

    // Unlike ScriptedPeer, this takes any number of connections, each with its own buffer, and
    // goes on reading after an answer.
    KeepAlivePeer()
    {
        connect(&server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket *socket = server.nextPendingConnection();
            ++connections;
            // Shared so that it outlives this handler: the readyRead lambda holds the buffer for
            // as long as its connection exists, and bytes of different connections never mix.
            auto received = std::make_shared<QByteArray>();
            connect(socket, &QTcpSocket::readyRead, this, [this, socket, received] {
                received->append(socket->readAll());
                // One read can bring part of a request or more than one, so the loop answers each
                // complete request and leaves the rest in the buffer for the next readyRead.
                for (;;) {
                    const int end = received->indexOf("\r\n\r\n");
                    if (end < 0)
                        return;
                    // Without a length the capture is empty and converts to 0, so such a request
                    // ends with its head.
                    const QRegularExpressionMatch length =
                        QRegularExpression(QStringLiteral("Content-Length: (\\d+)"))
                            .match(QString::fromLatin1(received->left(end)));
                    // A head whose blank line is at offset 100 and a body of 70000 bytes give 100
                    // + 4 + 70000 = 70104 bytes for the whole request.
                    const qint64 total = end + 4 + length.captured(1).toLongLong();
                    if (received->size() < total)
                        return;
                    // Removes just this request, so that the buffer starts with the head of the
                    // next one. A wrong total would shift every later request on the connection.
                    received->remove(0, int(total));
                    ++requests;
                    socket->write(answer);
                    if (closeAfterAnswer)
                        socket->disconnectFromHost();
                }
            });
        });
    }

private:
    QTcpServer server;
};

// A web proxy that opens a tunnel to `target` and, once `limit` bytes of the client have gone
// through, stops taking any more: the link has stalled.
class StallingTunnel : public QObject
{
public:
    // Serves one client and has one upstream socket. The order is: read the CONNECT head, connect
    // to the target, report success, then pass bytes on both ways.
    StallingTunnel(quint16 target, qint64 limit) : target(target), limit(limit)
    {
        connect(&server, &QTcpServer::newConnection, this, [this] {
            client = server.nextPendingConnection();
            // Unread bytes stay in the kernel once this much waits here.
            client->setReadBufferSize(64 * 1024);
            connect(client, &QTcpSocket::readyRead, this, [this] { fromClient(); });
            // The way back to the client is not limited, so the TLS handshake completes and only
            // the upload stalls.
            connect(&upstream, &QTcpSocket::readyRead, this,
                    [this] { client->write(upstream.readAll()); });
            // Success is reported only once the target is really connected. fromClient() is then
            // called by hand, because bytes that came in earlier were left unread and need not
            // cause another readyRead.
            connect(&upstream, &QTcpSocket::connected, this, [this] {
                client->write("HTTP/1.1 200 Connection established\r\n\r\n");
                fromClient();
            });
        });
    }
    bool listen() { return server.listen(QHostAddress::LocalHost); }
    quint16 port() const { return server.serverPort(); }

    QByteArray connectHead; // the CONNECT request, blank line included
    // Counts tunnelled bytes from client to target, TLS overhead included but not the CONNECT
    // head. It stops exactly at `limit`.
    qint64 forwarded = 0;

private:
    // Has two phases, told apart by whether connectHead already ends with the blank line: first it
    // collects the CONNECT request, then it forwards.
    void fromClient()
    {
        // Relies on the client sending nothing after its CONNECT head until the tunnel is reported
        // open. Bytes read together with the head would end up in connectHead.
        if (!connectHead.endsWith("\r\n\r\n")) {
            connectHead += client->readAll();
            if (!connectHead.endsWith("\r\n\r\n"))
                return;
            upstream.connectToHost(QHostAddress::LocalHost, target);
            return;
        }
        // Leaves the bytes in the client socket's buffer until the target is connected; the
        // connected handler then comes back for them.
        if (upstream.state() != QAbstractSocket::ConnectedState)
            return;
        // With a limit of 1048576 and 1000000 bytes forwarded, at most 48576 more are taken. At
        // the limit this reads 0 bytes, the 64 KiB read buffer fills up, and TCP itself then holds
        // the sender back.
        const QByteArray data = client->read(qMax(qint64(0), limit - forwarded));
        forwarded += data.size();
        upstream.write(data);
    }

    QTcpServer server;
    QTcpSocket *client = nullptr;
    QTcpSocket upstream;
    quint16 target;
    qint64 limit;
};

// This machine's name when it leads to 127.0.0.1, else nothing. Loop-back addresses are never
// proxied, so a request meant for a proxy names the machine instead; the test certificate does
// not carry that name.
QString machineName()
{
    // The lookup blocks until the resolver answers. Callers skip their test on an empty result,
    // since without such a name the request would bypass the proxy.
    const QString name = QHostInfo::localHostName();
    return QHostInfo::fromName(name).addresses().contains(QHostAddress(QHostAddress::LocalHost))
               ? name
               : QString();
}

// Lets the name mismatch of machineName() pass, and only that.
void passNameMismatchOnly(QNetworkReply *reply, QList<QSslError::SslError> *seen)
{
    // The decision has to be made inside the slot, as the handshake goes on or fails when the
    // signal returns. `seen` must outlive any signal the reply may still send.
    QObject::connect(reply, &QNetworkReply::sslErrors, reply,
                     [reply, seen](const QList<QSslError> &errors) {
                         bool onlyName = true;
                         for (const QSslError &error : errors) {
                             // Records each error, also those that are not let through, so a test
                             // can check that the name mismatch was the only one.
                             seen->append(error.error());
                             onlyName = onlyName && error.error() == QSslError::HostNameMismatch;
                         }
                         if (onlyName)
                             reply->ignoreSslErrors();
                     });
}

QNetworkRequest uploadRequest(const QString &url)
{
    QNetworkRequest request{QUrl(url)};
    // Set by hand and without a port, so it differs from what the URL would give. The proxy test
    // uses this to see that the request's own header is the one sent.
    request.setRawHeader("Host", "127.0.0.1");
    request.setRawHeader("Content-Type", "multipart/form-data; boundary=--1");
    return request;
}

// Signals of one reply in the order they came, and its answer once finished.
struct ReplyWatch
{
    // The handlers are tied to the reply and write into this object, so the watch must exist for
    // as long as the reply can signal. Create it before the event loop runs, or early signals are
    // missed.
    explicit ReplyWatch(QNetworkReply *reply) : reply(reply)
    {
        QObject::connect(reply, &QNetworkReply::errorOccurred, reply,
                         [this](QNetworkReply::NetworkError error) {
                             // The number is the enum value, for instance "error 5" for
                             // OperationCanceledError. Tests build their expected strings the same
                             // way.
                             seenSignals.append(QStringLiteral("error %1").arg(int(error)));
                         });
        // The body is taken here because readAll() empties the reply; tests look at `body` instead
        // of reading again. `this->reply` is the member, as the constructor's parameter of that
        // name is not captured.
        QObject::connect(reply, &QNetworkReply::finished, reply, [this] {
            seenSignals.append(QStringLiteral("finished"));
            body = this->reply->readAll();
        });
        QObject::connect(reply, &QNetworkReply::uploadProgress, reply,
                         [this](qint64 sent, qint64 total) {
                             progress.append(sent);
                             this->total = total;
                         });
    }
    // Runs the event loop until finished has been seen and returns false on timeout. It returns
    // true at once if the signal came earlier.
    bool waitForFinished(int ms = 10000)
    {
        return QTest::qWaitFor([this] { return seenSignals.contains("finished"); }, ms);
    }

    QNetworkReply *reply;
    QStringList seenSignals;
    QByteArray body;
    QList<qint64> progress;
    // Stays -1 until the first progress signal.
    qint64 total = -1;
};

} // namespace

// A slot ending in _data feeds the slot of the same name, which runs once per row. Servers and
// client share one thread, so nothing moves unless a test waits in the event loop.
class TestUploadReply : public QObject
{
    Q_OBJECT

private slots:
    // The application proxy is global to the process. Resetting it before and after each run keeps
    // a proxy set by one test, even one that failed halfway, from reaching the next.
    void init() { QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy); }
    void cleanup() { init(); }

    void answersOfEveryShape_data()
    {
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<bool>("waitForBody");
        QTest::addColumn<bool>("closeAfter");
        QTest::addColumn<int>("error");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // Kept as an int because QTest requires each value streamed into a row to have exactly the
        // column's type; the bare enumerator would not match.
        const int none = QNetworkReply::NoError;

        QTest::newRow("length")
            << QList<QByteArray>{"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"} << true
            << false << none << 200 << QByteArray("hello");
        // The cuts fall inside the first chunk's data, between the CR and LF after it, and before
        // the final blank line. Chunks of 3 and 2 bytes give "hel" and "lo"; the extension `x=y`
        // and the trailer must leave no trace in the body.
        QTest::newRow("chunked, split anywhere")
            << QList<QByteArray>{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3;x=y\r\nh",
                                 "el\r", "\n2\r\nlo\r\n0\r\nTrailer: t\r\n", "\r\n"}
            << true << false << none << 200 << QByteArray("hello");
        // With neither a length nor chunks, the closing is what ends the body, so here it means
        // success and not a lost connection.
        QTest::newRow("to the end of the connection")
            << QList<QByteArray>{"HTTP/1.0 200 OK\r\n\r\nhel", "lo"} << true << true << none << 200
            << QByteArray("hello");
        // The 100 answer must be passed over: the status expected is that of the second answer.
        QTest::newRow("interim answer first")
            << QList<QByteArray>{"HTTP/1.1 100 Continue\r\n\r\n",
                                 "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}
            << true << false << none << 200 << QByteArray("ok");
        // The peer answers after the head alone. The upload stops early, yet the server's status
        // and body are still delivered along with the error.
        QTest::newRow("answer before the body is through")
            << QList<QByteArray>{"HTTP/1.1 413 Too Large\r\nContent-Length: 3\r\n\r\nbig"} << false
            << false << int(QNetworkReply::UnknownContentError) << 413 << QByteArray("big");
        QTest::newRow("service unavailable")
            << QList<
                   QByteArray>{"HTTP/1.1 503 Service Unavailable\r\nContent-Length: 4\r\n\r\nbusy"}
            << true << false << int(QNetworkReply::ServiceUnavailableError) << 503
            << QByteArray("busy");
        // Ten bytes are promised and three arrive before the closing. The status stays 0 and the
        // body empty, so a partial answer is not handed on as if it were real.
        QTest::newRow("cut short")
            << QList<QByteArray>{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhel"} << true << true
            << int(QNetworkReply::RemoteHostClosedError) << 0 << QByteArray();
        QTest::newRow("no answer at all")
            << QList<QByteArray>{} << true << true << int(QNetworkReply::RemoteHostClosedError) << 0
            << QByteArray();
        // The peer keeps the connection open here, so the failure has to come from reading the
        // first line and not from a closing.
        QTest::newRow("not HTTP") << QList<QByteArray>{"SSH-2.0-OpenSSH\r\n\r\n"} << true << false
                                  << int(QNetworkReply::ProtocolFailure) << 0 << QByteArray();
    }
    void answersOfEveryShape()
    {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(bool, waitForBody);
        QFETCH(bool, closeAfter);
        QFETCH(int, error);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        ScriptedPeer peer;
        peer.pieces = pieces;
        peer.waitForBody = waitForBody;
        peer.closeAfter = closeAfter;
        QVERIFY(peer.listen());

        // Large enough that an early answer comes while the body is still going out.
        QByteArray content(waitForBody ? 300000 : 32 << 20, 'b');
        QBuffer device(&content);
        QVERIFY(device.open(QIODevice::ReadOnly));
        // The path carries a recognisable token, which the check of the error text below looks
        // for.
        const QString url =
            QStringLiteral("http://127.0.0.1:%1/api/1.0/upload/SECRET-TOKEN/0").arg(peer.port());
        auto reply = std::make_unique<UploadReply>(uploadRequest(url), &device);
        ReplyWatch watch(reply.get());
        QVERIFY(watch.waitForFinished());

        // An error comes before finished, and each comes exactly once; a successful upload reports
        // finished alone.
        QStringList expected{QStringLiteral("finished")};
        if (error != QNetworkReply::NoError)
            expected.prepend(QStringLiteral("error %1").arg(error));
        QCOMPARE(watch.seenSignals, expected);
        QCOMPARE(int(reply->error()), error);
        // An attribute that was never set converts to 0, which is why the rows without a usable
        // answer expect status 0.
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), status);
        QCOMPARE(watch.body, body);
        QVERIFY(reply->isFinished());
        // Error texts are shown and logged: the address's path holds the session token.
        QVERIFY2(!reply->errorString().contains(QLatin1String("SECRET")),
                 qPrintable(reply->errorString()));
        if (waitForBody) {
            // The whole body is compared, not just its length, so lost, repeated or reordered
            // pieces show up.
            QCOMPARE(peer.received.mid(peer.head().size()), content);
            QVERIFY(peer.head().contains("\r\nContent-Length: 300000\r\n"));
            // The last progress report must reach the full 300000 bytes, or a progress display
            // would stop short of the end.
            QCOMPARE(watch.progress.value(watch.progress.size() - 1), qint64(content.size()));
        } else {
            // Of the 32 MiB offered, fewer were received, head included: the early answer ended
            // the sending.
            QVERIFY(peer.received.size() < content.size());
        }
        // One request per connection: it is closed once the answer is in.
        QVERIFY(QTest::qWaitFor([&] { return peer.peerClosed; }, 5000));
    }

    // The last column is the number of connections two uploads need: 1 when the second reuses the
    // first one's, 2 when it has to open its own.
    void connectionKeptBetweenUploadsOnlyWhenTheHostKeepsIt_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("closeAfterAnswer");
        QTest::addColumn<int>("connections");
        QTest::newRow("kept, as the host says for how long")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nKeep-Alive: timeout=5, "
                          "max=100\r\n\r\nok")
            << false << 1;
        // The two-second limit for a host that names no time applies, so the second upload has to
        // start within it.
        QTest::newRow("kept briefly when the host names no time")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok") << false << 1;
        QTest::newRow("not kept when the host says close")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok")
            << false << 2;
        // One second is taken off the announced time, and 1 - 1 leaves nothing to keep the
        // connection for.
        QTest::newRow("not kept when the host keeps it for a second only")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nKeep-Alive: timeout=1\r\n\r\nok")
            << false << 2;
        QTest::newRow("not kept when the answer runs to the end of the connection")
            << QByteArray("HTTP/1.0 200 OK\r\n\r\nok") << true << 2;
        // The header promises five seconds but the peer closes right away; the actual closing has
        // to win over the promise.
        QTest::newRow("a new one when the host closed the kept one")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nKeep-Alive: timeout=5\r\n\r\nok")
            << true << 2;
    }
    void connectionKeptBetweenUploadsOnlyWhenTheHostKeepsIt()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, closeAfterAnswer);
        QFETCH(int, connections);
        KeepAlivePeer peer;
        peer.answer = answer;
        peer.closeAfterAnswer = closeAfterAnswer;
        QVERIFY(peer.listen());
        // Declared outside the loop so that it outlives both replies; a connection can only pass
        // from one upload to the next through it.
        UploadConnectionPool pool;
        const QString url =
            QStringLiteral("http://127.0.0.1:%1/api/1.0/upload/t/0").arg(peer.port());
        for (int upload = 0; upload < 2; ++upload) {
            // The sizes differ, 70000 and 70001. The peer finds the end of each request by its
            // length, so a length left over from the first upload would spoil the second.
            QByteArray content(70000 + upload, 'k');
            QBuffer device(&content);
            QVERIFY(device.open(QIODevice::ReadOnly));
            auto reply = std::make_unique<UploadReply>(uploadRequest(url), &device, nullptr, &pool);
            ReplyWatch watch(reply.get());
            QVERIFY(watch.waitForFinished());
            QCOMPARE(watch.seenSignals, QStringList{"finished"});
            QCOMPARE(watch.body, QByteArray("ok"));
            if (closeAfterAnswer) {
                // The closing reaches the kept connection, which is dropped, not reused.
                QVERIFY(QTest::qWaitFor([&] { return pool.idleCount() == 0; }, 5000));
            }
        }
        QCOMPARE(peer.requests, 2);
        QCOMPARE(peer.connections, connections);
    }

    // An idle count of 1 after each of the three uploads means the same place in the pool is used
    // again; a further connection kept beside the first would raise it to 2.
    void uploadsOverTlsShareOneConnectionWithTheService()
    {
        ReferenceService service;
        QVERIFY2(service.isRunning(), qPrintable(service.errorString()));
        UploadConnectionPool pool;
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        // Makes the service's certificate verifiable, so the handshake passes without ignoring any
        // error.
        tls.setCaCertificates(ReferenceService::caCertificates());
        for (int upload = 0; upload < 3; ++upload) {
            QNetworkRequest request = uploadRequest(
                QStringLiteral("https://127.0.0.1:%1/api/1.0/upload/none/0").arg(service.port()));
            request.setSslConfiguration(tls);
            QByteArray content("--1\r\nContent-Disposition: form-data; name=\"action\"\r\n\r\n"
                               "file_upload\r\n--1--\r\n");
            QBuffer device(&content);
            QVERIFY(device.open(QIODevice::ReadOnly));
            auto reply = std::make_unique<UploadReply>(request, &device, nullptr, &pool);
            ReplyWatch watch(reply.get());
            QVERIFY(watch.waitForFinished());
            QCOMPARE(watch.seenSignals, QStringList{"finished"});
            // The upload is refused for its token, but over HTTP that is an ordinary 200 answer,
            // so no error signal is expected.
            QVERIFY2(watch.body.contains("<status>wrong auth token</status>"),
                     watch.body.constData());
            QCOMPARE(pool.idleCount(), 1);
            QCOMPARE(service.lastUploadBody(), content);
        }
    }

    void keptConnectionsLastAsLongAsTheHostSays_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<int>("idleMs");
        // 5 s less 1 s gives 4000 ms. The margin keeps an upload from being sent just as the host
        // closes the connection.
        QTest::newRow("timeout less a second") << QByteArray("timeout=5, max=100") << 4000;
        // Neither the order of the parameters nor spaces around the comma and the equals sign may
        // matter: 10 s less 1 s gives 9000 ms.
        QTest::newRow("max first, spaces") << QByteArray("max=3 , timeout = 10") << 9000;
        QTest::newRow("one second is too short") << QByteArray("timeout=1") << 0;
        // Taking a second off must not produce a negative limit; the result stays at 0, which
        // means the connection is not kept.
        QTest::newRow("zero") << QByteArray("timeout=0") << 0;
        // 3599000 ms would be left after the margin, and the cap brings that down to 60000.
        QTest::newRow("long ones are capped at a minute") << QByteArray("timeout=3600") << 60000;
        QTest::newRow("none named: two seconds") << QByteArray() << 2000;
        QTest::newRow("unreadable: two seconds") << QByteArray("timeout=soon") << 2000;
    }
    void keptConnectionsLastAsLongAsTheHostSays()
    {
        QFETCH(QByteArray, header);
        QFETCH(int, idleMs);
        QCOMPARE(UploadConnectionPool::idleLimitMs(header), idleMs);
    }

    void webProxyGetsTheAbsoluteFormWithCredentials()
    {
        // Stands in for the proxy: the request line and head are what is looked at.
        ScriptedPeer proxy;
        proxy.pieces = {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"};
        QVERIFY(proxy.listen());
        QNetworkProxy::setApplicationProxy(
            QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxy.port(),
                          QStringLiteral("user"), QStringLiteral("pa:ss")));
        QByteArray content("body");
        QBuffer device(&content);
        QVERIFY(device.open(QIODevice::ReadOnly));
        // Names under .invalid never resolve, so this upload can only succeed if the client leaves
        // the name to the proxy and does not look it up itself.
        auto reply = std::make_unique<UploadReply>(
            uploadRequest(QStringLiteral("http://nimbo.invalid:8080/api/1.0/upload/t%20t/0")),
            &device);
        ReplyWatch watch(reply.get());
        QVERIFY(watch.waitForFinished());
        QCOMPARE(watch.seenSignals, QStringList{"finished"});
        // Splitting at the line feed leaves the carriage return on each line, hence the '\r' at
        // the end of the strings compared below.
        const QList<QByteArray> head = proxy.head().split('\n');
        // A proxy needs the full URL in the request line to know where to go. The %20 must stay
        // encoded, because a bare space would break the line into too many parts.
        QCOMPARE(head.value(0), QByteArray("POST http://nimbo.invalid:8080/api/1.0/upload/t%20t/0 "
                                           "HTTP/1.1\r"));
        // The password contains a colon on purpose: in Basic credentials the first colon is the
        // separator and later ones belong to the password.
        QVERIFY(head.contains("Proxy-Authorization: Basic " + QByteArray("user:pa:ss").toBase64() +
                              '\r'));
        QVERIFY(head.contains("Host: 127.0.0.1\r"));
        QCOMPARE(proxy.received.mid(proxy.head().size()), content);
    }

    void unreachablePeerOrProxy_data()
    {
        QTest::addColumn<bool>("throughProxy");
        QTest::addColumn<int>("error");
        QTest::newRow("direct") << false << int(QNetworkReply::ConnectionRefusedError);
        QTest::newRow("web proxy") << true << int(QNetworkReply::ProxyConnectionRefusedError);
    }
    void unreachablePeerOrProxy()
    {
        QFETCH(bool, throughProxy);
        QFETCH(int, error);
        // Listening on a port chosen by the system and closing it again gives a port that nothing
        // listens on, so a connection to it is refused at once and does not time out.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 closedPort = probe.serverPort();
        probe.close();
        QString url = QStringLiteral("http://127.0.0.1:%1/upload").arg(closedPort);
        if (throughProxy) {
            QNetworkProxy::setApplicationProxy(
                QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), closedPort));
            // The host cannot be resolved, so a client that wrongly went direct would report a
            // different error than the refused proxy.
            url = QStringLiteral("http://nimbo.invalid/upload");
        }
        QByteArray content("body");
        QBuffer device(&content);
        QVERIFY(device.open(QIODevice::ReadOnly));
        auto reply = std::make_unique<UploadReply>(uploadRequest(url), &device);
        ReplyWatch watch(reply.get());
        QVERIFY(watch.waitForFinished());
        QCOMPARE(watch.seenSignals,
                 (QStringList{QStringLiteral("error %1").arg(error), "finished"}));
    }

    void abortEndsTheReplyOnceAndClosesTheConnection()
    {
        ScriptedPeer peer; // reads and never answers
        QVERIFY(peer.listen());
        // 64 MiB is far more than is sent by the time the first MiB has arrived, so the abort
        // falls in the middle of the body.
        QByteArray content(64 << 20, 'a');
        QBuffer device(&content);
        QVERIFY(device.open(QIODevice::ReadOnly));
        auto reply = std::make_unique<UploadReply>(
            uploadRequest(QStringLiteral("http://127.0.0.1:%1/upload").arg(peer.port())), &device);
        ReplyWatch watch(reply.get());
        QVERIFY(QTest::qWaitFor([&] { return peer.received.size() > (1 << 20); }, 10000));
        reply->abort();
        // Checked without returning to the event loop: abort() itself has to emit both signals
        // before it returns.
        QCOMPARE(watch.seenSignals,
                 (QStringList{QStringLiteral("error %1").arg(QNetworkReply::OperationCanceledError),
                              "finished"}));
        QVERIFY(QTest::qWaitFor([&] { return peer.peerClosed; }, 5000));
        // A second abort of a finished reply must do nothing. The short wait gives signals that
        // were merely queued the time to appear.
        reply->abort();
        QTest::qWait(50);
        QCOMPARE(watch.seenSignals.size(), 2);
        QVERIFY(peer.received.size() < content.size());
    }

    // The head has already promised the full length when the source disappears, so the upload can
    // neither go on nor end properly: it must fail and close the connection.
    void bodyGoneBeforeItsEndFailsTheUpload_data()
    {
        QTest::addColumn<bool>("deleted");
        QTest::newRow("closed") << false;
        QTest::newRow("deleted") << true;
    }
    void bodyGoneBeforeItsEndFailsTheUpload()
    {
        QFETCH(bool, deleted);
        ScriptedPeer peer;
        QVERIFY(peer.listen());
        QByteArray content(64 << 20, 'g');
        auto device = std::make_unique<QBuffer>(&content);
        QVERIFY(device->open(QIODevice::ReadOnly));
        auto reply = std::make_unique<UploadReply>(
            uploadRequest(QStringLiteral("http://127.0.0.1:%1/upload").arg(peer.port())),
            device.get());
        ReplyWatch watch(reply.get());
        QVERIFY(QTest::qWaitFor([&] { return peer.received.size() > (1 << 20); }, 10000));
        // `content` stays alive in both cases; only the device goes. In the deleted case the reply
        // must not touch the pointer it was given again.
        if (deleted)
            device.reset();
        else
            device->close();
        QVERIFY(watch.waitForFinished());
        QCOMPARE(watch.seenSignals,
                 (QStringList{QStringLiteral("error %1").arg(QNetworkReply::UnknownNetworkError),
                              "finished"}));
        QVERIFY(QTest::qWaitFor([&] { return peer.peerClosed; }, 5000));
        QVERIFY(peer.received.size() < content.size());
    }

    void tlsGoesThroughTheWebProxysTunnel()
    {
        TinyProxy proxy;
        QVERIFY2(proxy.isRunning(), "tinyproxy did not start");
        ReferenceService service;
        QVERIFY2(service.isRunning(), qPrintable(service.errorString()));
        const QString name = machineName();
        if (name.isEmpty())
            QSKIP("this machine's name does not lead to 127.0.0.1");
        QNetworkProxy::setApplicationProxy(
            QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxy.port()));

        QNetworkRequest request = uploadRequest(
            QStringLiteral("https://%1:%2/api/1.0/upload/none/0").arg(name).arg(service.port()));
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(ReferenceService::caCertificates());
        request.setSslConfiguration(tls);
        QByteArray content("--1\r\nContent-Disposition: form-data; name=\"action\"\r\n\r\n"
                           "file_upload\r\n--1--\r\n");
        QBuffer device(&content);
        QVERIFY(device.open(QIODevice::ReadOnly));
        auto reply = std::make_unique<UploadReply>(request, &device);
        QList<QSslError::SslError> seen;
        // Must be in place before the event loop runs, since the name mismatch reported during the
        // handshake fails the upload if nobody lets it pass.
        passNameMismatchOnly(reply.get(), &seen);
        ReplyWatch watch(reply.get());
        QVERIFY(watch.waitForFinished());
        QCOMPARE(watch.seenSignals, QStringList{"finished"});
        // Exactly one error, the name: the certificate chain itself was accepted, which shows that
        // the request's TLS configuration is used through the tunnel as well.
        QCOMPARE(seen, QList<QSslError::SslError>{QSslError::HostNameMismatch});
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        QVERIFY2(watch.body.contains("<status>"), watch.body.constData());
        // The service is on this machine and a direct connection would succeed too, so the proxy's
        // log is what proves that the tunnel was used.
        QVERIFY2(proxy.log().contains("CONNECT"), proxy.log().constData());
        QCOMPARE(service.lastUploadBody(), content);
    }

    // The body is far larger than what the tunnel lets through. Reading must stop when the link
    // does, or a big file would pile up in memory behind a slow connection.
    void tlsThroughAStalledTunnelWaitsWithoutReadingAhead()
    {
        ReferenceService service;
        QVERIFY2(service.isRunning(), qPrintable(service.errorString()));
        const QString name = machineName();
        if (name.isEmpty())
            QSKIP("this machine's name does not lead to 127.0.0.1");
        const qint64 limit = 1 << 20;
        StallingTunnel tunnel(service.port(), limit);
        QVERIFY(tunnel.listen());
        QNetworkProxy::setApplicationProxy(
            QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), tunnel.port(),
                          QStringLiteral("user"), QStringLiteral("secret")));

        QTemporaryDir dir;
        QFile body(dir.path() + QStringLiteral("/sparse.bin"));
        // Resizing gives the file a length of 1 GiB without writing any data, so on file systems
        // with sparse files the test costs next to no disk space.
        QVERIFY(body.open(QIODevice::ReadWrite) && body.resize(qint64(1) << 30));
        // The file's position is used below to measure how much the upload has read, so it has to
        // start at 0.
        QVERIFY(body.seek(0));
        QNetworkRequest request = uploadRequest(
            QStringLiteral("https://%1:%2/api/1.0/upload/none/0").arg(name).arg(service.port()));
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setCaCertificates(ReferenceService::caCertificates());
        request.setSslConfiguration(tls);
        auto reply = std::make_unique<UploadReply>(request, &body);
        QList<QSslError::SslError> seen;
        passNameMismatchOnly(reply.get(), &seen);
        ReplyWatch watch(reply.get());

        QVERIFY(QTest::qWaitFor([&] { return tunnel.forwarded >= limit; }, 10000));
        // Let whatever still can move fill the buffers on the way.
        qint64 before = -1;
        // Goes on until the position has not moved for 300 ms. Starting from -1 makes sure that at
        // least one wait takes place.
        while (before != body.pos()) {
            before = body.pos();
            QTest::qWait(300);
        }
        const QByteArray authority =
            QStringLiteral("%1:%2").arg(name).arg(service.port()).toLatin1();
        // The whole head is compared, so any additional line, such as one of the upload's own
        // headers, would fail the test.
        QCOMPARE(tunnel.connectHead, "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority +
                                         "\r\nProxy-Authorization: Basic " +
                                         QByteArray("user:secret").toBase64() + "\r\n\r\n");
        QCOMPARE(seen, QList<QSslError::SslError>{QSslError::HostNameMismatch});
        // A stalled link is neither an error nor the end: the reply just waits.
        QVERIFY(watch.seenSignals.isEmpty());
        // Read from the file: what has gone, what waits in the kernel's buffers and a few
        // pieces; progress says no more than was read.
        QVERIFY2(body.pos() < limit + (32 << 20), qPrintable(QString::number(body.pos())));
        QVERIFY(watch.progress.value(watch.progress.size() - 1) <= body.pos());
        // Ends the upload while the file, `seen` and the watch still exist; the reply would
        // otherwise be running when they are destroyed.
        reply->abort();
    }

    void anIgnoreCoversOnlyTheTlsErrorsItNames_data()
    {
        QTest::addColumn<QString>("ignore");
        QTest::addColumn<bool>("passes");
        // Permission given before there is anything to ignore must not cover errors that turn up
        // later.
        QTest::newRow("every error, asked before the connection") << "before" << false;
        // A list names the errors to let pass; one that matches none of those reported must not
        // open the way for them.
        QTest::newRow("a list of one entry that is no error") << "harmless" << false;
        QTest::newRow("every error reported, asked from the slot") << "reported" << true;
    }
    void anIgnoreCoversOnlyTheTlsErrorsItNames()
    {
        QFETCH(QString, ignore);
        QFETCH(bool, passes);
        ReferenceService::Options options;
        // No CA certificates are set on the request here, so the handshake reports errors unless
        // they are ignored.
        options.certificate = ReferenceService::Certificate::Untrusted;
        ReferenceService service(options);
        QVERIFY2(service.isRunning(), qPrintable(service.errorString()));
        QByteArray content("--1\r\nContent-Disposition: form-data; name=\"action\"\r\n\r\n"
                           "file_upload\r\n--1--\r\n");
        QBuffer device(&content);
        QVERIFY(device.open(QIODevice::ReadOnly));
        auto reply = std::make_unique<UploadReply>(
            uploadRequest(
                QStringLiteral("https://127.0.0.1:%1/api/1.0/upload/none/0").arg(service.port())),
            &device);
        QNetworkReply *raw = reply.get();
        // At this point the event loop has not run since the reply was created, so no TLS error
        // has been reported yet.
        if (ignore == QLatin1String("before"))
            raw->ignoreSslErrors();
        QObject::connect(raw, &QNetworkReply::sslErrors, raw, [raw, ignore] {
            // A default-constructed QSslError carries the code NoError. For "before" the slot does
            // nothing, so the earlier call is the only permission given.
            if (ignore == QLatin1String("harmless"))
                raw->ignoreSslErrors({QSslError()});
            else if (ignore == QLatin1String("reported"))
                raw->ignoreSslErrors();
        });
        ReplyWatch watch(raw);
        QVERIFY(watch.waitForFinished());
        if (passes) {
            QCOMPARE(watch.seenSignals, QStringList{"finished"});
            QVERIFY2(watch.body.contains("<status>"), watch.body.constData());
        } else {
            QCOMPARE(
                watch.seenSignals,
                (QStringList{
                    QStringLiteral("error %1").arg(int(QNetworkReply::SslHandshakeFailedError)),
                    "finished"}));
            // Failing the reply is not enough: no upload request may have reached the service
            // either, as its path and body would then have gone to an unverified host.
            QVERIFY(service.lastRequestLine(QStringLiteral("upload")).isEmpty());
        }
    }

    void parserReadsAnswersFedAByteAtATimeAndBoundsThem()
    {
        const QByteArray chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nX-A: 1\r\n\r\n"
                                   "5\r\nhello\r\n0\r\n\r\n";
        HttpResponseParser parser;
        for (int i = 0; i < chunked.size(); ++i) {
            // Checked ahead of each byte, so the answer may become complete only with its very
            // last one, the line feed after the zero chunk.
            QCOMPARE(parser.state(), HttpResponseParser::Incomplete);
            parser.feed(chunked.constData() + i, 1);
        }
        QCOMPARE(parser.state(), HttpResponseParser::Complete);
        QCOMPARE(parser.body(), QByteArray("hello"));
        // Sent as X-A and asked for as x-a: header names do not depend on case.
        QCOMPARE(parser.headerValue("x-a"), QByteArray("1"));

        // The argument bounds the body. A length of 5 against a bound of 4 is refused on the head
        // alone, before any of the body has come.
        HttpResponseParser bounded(4);
        QCOMPARE(bounded.feed("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n"),
                 HttpResponseParser::Malformed);
        // Each chunk fits by itself, but 3 + 3 = 6 passes the bound of 4. The second size line is
        // enough to refuse, without its data.
        HttpResponseParser boundedChunks(4);
        QCOMPARE(boundedChunks.feed("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                    "3\r\nabc\r\n3\r\n"),
                 HttpResponseParser::Malformed);
        // Nothing announces a length here, so the bound can only be applied to the bytes as they
        // arrive: the fifth is one too many.
        HttpResponseParser boundedToEnd(4);
        QCOMPARE(boundedToEnd.feed("HTTP/1.0 200 OK\r\n\r\nhello"), HttpResponseParser::Malformed);
        // A header line that never ends has to be refused at some point, or a peer could make the
        // parser store bytes without limit. This holds with the default body bound too.
        HttpResponseParser endless;
        QCOMPARE(endless.feed(QByteArray("HTTP/1.1 200 OK\r\nX: ") + QByteArray(70000, 'x')),
                 HttpResponseParser::Malformed);
        // The same line with its end already there: refused alike, however the bytes arrive.
        HttpResponseParser longLine;
        QCOMPARE(longLine.feed(QByteArray("HTTP/1.1 200 OK\r\nX: ") + QByteArray(70000, 'x') +
                               "\r\nContent-Length: 0\r\n\r\n"),
                 HttpResponseParser::Malformed);
        // Nor does a refused answer keep the part of its body read before the bound was passed.
        HttpResponseParser cutToEnd(4);
        // Three bytes are within the bound of 4, so this feed is accepted; the next two bring the
        // total to 5.
        cutToEnd.feed("HTTP/1.0 200 OK\r\n\r\nhel");
        QCOMPARE(cutToEnd.feed("lo"), HttpResponseParser::Malformed);
        QCOMPARE(cutToEnd.body(), QByteArray());
        // Chunk sizes are bare hexadecimal numbers; one that cannot fit the bound is refused
        // before any of it is read.
        for (const QByteArray &size : {QByteArray("0x5"), QByteArray("+5"), QByteArray("-0"),
                                       QByteArray("7fffffffffffffff")}) {
            HttpResponseParser odd;
            QCOMPARE(odd.feed("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\na\r\n" +
                              size + "\r\n"),
                     HttpResponseParser::Malformed);
        }
        // Fifteen digits still fit a 64-bit number, so here the size is refused for passing the 1
        // MiB bound and not for being unreadable.
        HttpResponseParser huge(1 << 20);
        QCOMPARE(huge.feed("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\na\r\n"
                           "fffffffffffffff\r\n"),
                 HttpResponseParser::Malformed);
        // Twenty digits, but the value is 5: leading zeros are allowed, so the number of digits
        // alone must not lead to a refusal.
        HttpResponseParser padded;
        QCOMPARE(padded.feed("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                             "00000000000000000005\r\nhello\r\n0\r\n\r\n"),
                 HttpResponseParser::Complete);
        QCOMPARE(padded.body(), QByteArray("hello"));
        // An encoding the parser cannot undo is refused, so the caller never gets encoded bytes as
        // if they were the body.
        HttpResponseParser unknownCoding;
        QCOMPARE(unknownCoding.feed("HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\n"),
                 HttpResponseParser::Malformed);
    }
};

// Runs on a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TestUploadReply)
#include "tst_uploadreply.moc"
