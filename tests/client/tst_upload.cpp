// SPDX-License-Identifier: GPL-3.0-or-later
// The upload queue and the share link against the reference service: what arrives, byte for
// byte, and what the client reports on every failure path.
#include "ClientSession.h"
#include "NimNet.h"
#include "ReferenceService.h"
#include "UploadEvents.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const QByteArray userAgent = "Mozilla/5.0 (Windows; U; Windows NT 5.1; ru; rv:1.9.1.3) "
                             "Gecko/20090824 Firefox/3.5.3 (.NET CLR 3.5.30729)";

// The whole body the service must receive for `path` holding `content`, with boundary B.
QByteArray expectedBody(const QByteArray &b, const QString &path, const QByteArray &content)
{
    return "--" + b +
           "\r\nContent-Disposition: form-data; name=\"action\"\r\n\r\nfile_upload\r\n--" + b +
           "\r\nContent-Disposition: form-data; name=\"sfile\"; filename=\"" + path.toUtf8() +
           "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + content + "\r\n--" + b +
           "\r\n\r\n--" + b +
           "\r\nContent-Disposition: form-data; name=\"description\"\r\n\r\n\r\n--" + b +
           "\r\nContent-Disposition: form-data; name=\"agree\"\r\n\r\n1\r\n--" + b + "--\r\n";
}

QByteArray headerValue(const QList<QPair<QByteArray, QByteArray>> &headers, const QByteArray &name)
{
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return QByteArray();
}

QByteArray download(const QString &link)
{
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(link)};
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(ReferenceService::caCertificates());
    request.setSslConfiguration(tls);
    QNetworkReply *reply = manager.get(request);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    finished.wait(10000);
    const QByteArray bytes = reply->readAll();
    delete reply;
    return bytes;
}

} // namespace

class TestUpload : public QObject
{
    Q_OBJECT

private:
    QString makeFile(const QString &name, const QByteArray &content)
    {
        const QString path = files.path() + QLatin1Char('/') + name;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    QTemporaryDir home;
    QTemporaryDir files;

private slots:
    void initTestCase()
    {
        QVERIFY(home.isValid() && files.isValid());
        ClientSession::isolate(home);
    }

    void uploadedBodyIsHeaderFileAndFooterExactly_data()
    {
        QTest::addColumn<bool>("https");
        QTest::newRow("over http") << false;
        QTest::newRow("over https") << true;
    }
    void uploadedBodyIsHeaderFileAndFooterExactly()
    {
        QFETCH(bool, https);
        ReferenceService service;
        QVERIFY2(service.isRunning(), qPrintable(service.errorString()));
        ClientSession session(service, https);
        QVERIFY(session.signIn());
        UploadEvents events(session.client.get());

        QByteArray content;
        for (int i = 0; i < 70000; ++i)
            content.append(char((i * 7919) >> 3));
        const QString path = makeFile(QStringLiteral("Снимок экрана 1.png"), content);
        session.client->addFileToUploadQueue(path);
        QVERIFY(events.waitFor("shareSucceded"));

        const auto headers = service.lastRequestHeaders(QStringLiteral("upload"));
        const QRegularExpressionMatch type =
            QRegularExpression(QStringLiteral("^multipart/form-data; boundary=(--\\d{1,5})$"))
                .match(QString::fromLatin1(headerValue(headers, "Content-Type")));
        QVERIFY2(type.hasMatch(), headerValue(headers, "Content-Type").constData());
        const QByteArray boundary = type.captured(1).toLatin1();
        QCOMPARE(service.lastUploadBody(), expectedBody(boundary, path, content));

        QVERIFY(QRegularExpression(QStringLiteral("^POST /api/1\\.0/upload/[^/]+/0$"))
                    .match(service.lastRequestLine(QStringLiteral("upload")))
                    .hasMatch());
        QCOMPARE(headerValue(headers, "Host"), QByteArray("127.0.0.1"));
        QCOMPARE(headerValue(headers, "User-Agent"), userAgent);
        QCOMPARE(headerValue(headers, "Accept"),
                 QByteArray("text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"));
        QCOMPARE(headerValue(headers, "Accept-Language"), QByteArray("en-us;q=0.7,en;q=0.3"));
        QCOMPARE(headerValue(headers, "Accept-Encoding"), QByteArray("gzip,deflate"));
        QCOMPARE(headerValue(headers, "Accept-Charset"),
                 QByteArray("windows-1251,utf-8;q=0.7,*;q=0.7"));
        QCOMPARE(headerValue(headers, "Keep-Alive"), QByteArray("300"));
        QCOMPARE(headerValue(headers, "Connection"), QByteArray("keep-alive"));
        QCOMPARE(headerValue(headers, "Referer"), QByteArray("https://nimbo.test"));
        QCOMPARE(headerValue(headers, "Content-Length").toLongLong(),
                 qint64(expectedBody(boundary, path, content).size()));

        // The stored name, then the link in the log before the announcement, both alike.
        const QString name = QStringLiteral("Снимок экрана 1.png");
        const QString link = service.baseUrl(https).toString() + QStringLiteral("/shared/");
        const QStringList done =
            events.events.filter(QRegularExpression("^(upload|addUpload|share)"));
        QCOMPARE(done.size(), 3);
        QCOMPARE(done[0], "uploadComplete " + name);
        QVERIFY2(done[1].startsWith("addUploadToLog " + name + ' ' + link), qPrintable(done[1]));
        QCOMPARE(done[2], QString(done[1]).replace("addUploadToLog", "shareSucceded"));
        QCOMPARE(download(done[2].section(' ', -1)), content);

        // The queue goes on after the share and finds itself empty.
        QVERIFY(events.waitFor("queueEmpty"));
        QCOMPARE(session.client->queueSize(), 0);
        QVERIFY(!session.client->isUploading());
    }

    void headersGoOutInTheirOrder()
    {
        // The service keeps headers by name; a plain socket sees the order on the wire.
        ReferenceService service;
        QVERIFY2(service.isRunning(), qPrintable(service.errorString()));
        ClientSession session(service, false);
        QVERIFY(session.signIn());
        QTcpServer capture;
        QVERIFY(capture.listen(QHostAddress::LocalHost));
        QSettings().setValue(QStringLiteral("service/uploadHost"),
                             QStringLiteral("127.0.0.1:%1").arg(capture.serverPort()));
        QByteArray received;
        connect(&capture, &QTcpServer::newConnection, this, [&] {
            QTcpSocket *socket = capture.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, socket, [&, socket] {
                received += socket->readAll();
                const int end = received.indexOf("\r\n\r\n");
                const QRegularExpressionMatch length =
                    QRegularExpression("Content-Length: (\\d+)")
                        .match(QString::fromLatin1(received.left(end)));
                if (end > 0 && length.hasMatch() &&
                    received.size() >= end + 4 + length.captured(1).toLongLong()) {
                    const QByteArray answer =
                        "<?xml version=\"1.0\"?><response><status>upload_some_files_failed"
                        "</status></response>";
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " +
                                  QByteArray::number(answer.size()) + "\r\n\r\n" + answer);
                }
            });
        });
        UploadEvents events(session.client.get());
        const QString path = makeFile(QStringLiteral("order.bin"), "0123456789");
        session.client->addFileToUploadQueue(path);
        QVERIFY(events.waitFor("uploadFailed"));
        QCOMPARE(events.starting("uploadFailed"), QStringList{"uploadFailed " + path + " 14"});

        const QList<QByteArray> head = received.left(received.indexOf("\r\n\r\n")).split('\n');
        QVERIFY(head.value(0).startsWith("POST /api/1.0/upload/"));
        QStringList names;
        for (int i = 1; i < head.size(); ++i)
            names.append(QString::fromLatin1(head[i].left(head[i].indexOf(':'))));
        const QStringList designed{
            "Host",           "User-Agent", "Accept",     "Accept-Language", "Accept-Encoding",
            "Accept-Charset", "Keep-Alive", "Connection", "Referer",         "Content-Type"};
        QCOMPARE(names.mid(0, designed.size()), designed);
        QCOMPARE(head.value(1), QByteArray("Host: 127.0.0.1\r"));
    }

    void notSignedInKeepsTheQueue()
    {
        ReferenceService service;
        QVERIFY2(service.isRunning(), qPrintable(service.errorString()));
        ClientSession session(service, false);
        UploadEvents events(session.client.get());
        const QString path = makeFile(QStringLiteral("waiting.txt"), "wait for me");
        session.client->addFileToUploadQueue(path);
        QCOMPARE(events.events, QStringList{"notLoggedIn"});
        QCOMPARE(session.client->queueSize(), 1);

        // Signing in later sends it.
        QVERIFY(session.signIn());
        QVERIFY(events.waitFor("shareSucceded"));
        QCOMPARE(events.starting("uploadComplete"), QStringList{"uploadComplete waiting.txt"});
    }

    void fileOverTheAccountLimitIsDroppedAndTheNextGoesOn_data()
    {
        QTest::addColumn<bool>("queuedBeforeSignIn");
        QTest::newRow("refused when added") << false;
        QTest::newRow("refused when its turn comes") << true;
    }
    void fileOverTheAccountLimitIsDroppedAndTheNextGoesOn()
    {
        QFETCH(bool, queuedBeforeSignIn);
        ReferenceService::Options options;
        ReferenceService::Account account = ReferenceService::demoAccount();
        account.fileLimit = 1000;
        options.accounts = {account};
        ReferenceService service(options);
        QVERIFY2(service.isRunning(), qPrintable(service.errorString()));
        ClientSession session(service, false);
        if (!queuedBeforeSignIn)
            QVERIFY(session.signIn(account));
        UploadEvents events(session.client.get());

        const QString big = makeFile(QStringLiteral("big.bin"), QByteArray(1001, 'b'));
        const QString small = makeFile(QStringLiteral("small.bin"), QByteArray(1000, 's'));
        session.client->addFileToUploadQueue(big);
        session.client->addFileToUploadQueue(small);
        if (queuedBeforeSignIn) {
            QCOMPARE(session.client->queueSize(), 2);
            QVERIFY(session.signIn(account));
        }
        QVERIFY(events.waitFor("shareSucceded"));
        QCOMPARE(events.starting("fileSizeLimit"), QStringList{"fileSizeLimit " + big});
        QCOMPARE(events.starting("uploadComplete"), QStringList{"uploadComplete small.bin"});
        QVERIFY(events.starting("uploadFailed").isEmpty());
        QCOMPARE(session.client->queueSize(), 0);
        QVERIFY(service.lastUploadBody().contains("\r\n\r\n" + QByteArray(1000, 's') + "\r\n"));
    }

    void fileThatCannotBeOpenedFailsAndTheNextGoesOn()
    {
        ReferenceService service;
        QVERIFY2(service.isRunning(), qPrintable(service.errorString()));
        ClientSession session(service, false);
        QVERIFY(session.signIn());
        UploadEvents events(session.client.get());
        const QString missing = files.path() + QStringLiteral("/gone.png");
        const QString next = makeFile(QStringLiteral("next.png"), "next");
        session.client->addFileToUploadQueue(missing);
        session.client->addFileToUploadQueue(next);
        QVERIFY(events.waitFor("shareSucceded"));
        QCOMPARE(events.starting("uploadFailed"), QStringList{"uploadFailed " + missing + " 30"});
        QCOMPARE(events.starting("uploadComplete"), QStringList{"uploadComplete next.png"});
    }

    void refusalIsReportedAndTheNextGoesOn_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<int>("status");
        QTest::newRow("not enough free space") << "not_enough_free_space" << 15;
        QTest::newRow("access denied") << "access_denied" << 17;
        QTest::newRow("a word the client does not know") << "upload_exploded" << -1;
        QTest::newRow("wrong auth token signs out") << "wrong auth token" << 12;
    }
    void refusalIsReportedAndTheNextGoesOn()
    {
        QFETCH(QString, word);
        QFETCH(int, status);
        ReferenceService service;
        QVERIFY2(service.isRunning(), qPrintable(service.errorString()));
        ClientSession session(service, false);
        QVERIFY(session.signIn());
        QVERIFY(
            service.injectFault(QStringLiteral("upload"), ReferenceService::Fault::Status, word));
        UploadEvents events(session.client.get());
        const QString first = makeFile(QStringLiteral("first.txt"), "first");
        const QString second = makeFile(QStringLiteral("second.txt"), "second");
        session.client->addFileToUploadQueue(first);
        session.client->addFileToUploadQueue(second);
        QVERIFY(events.waitFor("uploadFailed"));
        QCOMPARE(events.starting("uploadFailed"),
                 QStringList{"uploadFailed " + first + ' ' + QString::number(status)});
        if (status == NimNet::WRONG_AUTH_TOKEN) {
            QVERIFY(events.waitFor("notLoggedIn"));
            QVERIFY(!session.client->isAuthenticated());
            QCOMPARE(session.client->queueSize(), 1);
            QVERIFY(events.starting("uploadComplete").isEmpty());
        } else {
            QVERIFY(events.waitFor("shareSucceded"));
            QCOMPARE(events.starting("uploadComplete"), QStringList{"uploadComplete second.txt"});
        }
    }

    void connectionClosedMidUploadIsANetworkErrorAndTheNextGoesOn_data()
    {
        // Over TLS the bytes a sender has encrypted are not yet the bytes that have left: a cut
        // must still be seen as a cut, not as a body sent whole.
        QTest::addColumn<bool>("https");
        QTest::newRow("over http") << false;
        QTest::newRow("over https") << true;
    }
    void connectionClosedMidUploadIsANetworkErrorAndTheNextGoesOn()
    {
        QFETCH(bool, https);
        ReferenceService service;
        QVERIFY2(service.isRunning(), qPrintable(service.errorString()));
        ClientSession session(service, https);
        QVERIFY(session.signIn());
        UploadEvents events(session.client.get());
        const QString first = makeFile(QStringLiteral("cut.bin"), QByteArray(64 << 20, 'c'));
        const QString second = makeFile(QStringLiteral("whole.bin"), "whole");
        // The first file's connection is cut a mebibyte in; the second file's goes through.
        QVERIFY(service.injectCloseMidUpload(1 << 20));
        session.client->addFileToUploadQueue(first);
        session.client->addFileToUploadQueue(second);
        QVERIFY(events.waitFor("shareSucceded"));
        QCOMPARE(events.starting("uploadFailed"), QStringList{"uploadFailed " + first + " 31"});
        // Closed or reset, depending on where the writing was when the cut came.
        QCOMPARE(events.starting("networkError").size(), 1);
        QCOMPARE(events.starting("uploadComplete"), QStringList{"uploadComplete whole.bin"});
    }

    void transportFailureIsANetworkErrorAndTheNextGoesOn_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<int>("error");
        QTest::newRow("HTTP status 503")
            << "http 503" << int(QNetworkReply::ServiceUnavailableError);
        QTest::newRow("upload host with an untrusted certificate")
            << "untrusted" << int(QNetworkReply::SslHandshakeFailedError);
    }
    void transportFailureIsANetworkErrorAndTheNextGoesOn()
    {
        QFETCH(QString, failure);
        QFETCH(int, error);
        const bool untrusted = failure == QLatin1String("untrusted");
        ReferenceService service;
        QVERIFY2(service.isRunning(), qPrintable(service.errorString()));
        ClientSession session(service, untrusted);
        QVERIFY(session.signIn());
        ReferenceService::Options options;
        options.certificate = ReferenceService::Certificate::Untrusted;
        ReferenceService impostor(options);
        if (untrusted) {
            QVERIFY2(impostor.isRunning(), qPrintable(impostor.errorString()));
            QSettings().setValue(QStringLiteral("service/uploadHost"), impostor.hostAndPort());
        } else {
            QVERIFY(service.injectHttpError(QStringLiteral("upload"), 503));
        }
        QSignalSpy authErrors(session.client.get(), &NimNet::authError);
        UploadEvents events(session.client.get());
        const QString first = makeFile(QStringLiteral("refused.txt"), "refused");
        const QString second = makeFile(QStringLiteral("accepted.txt"), "accepted");
        session.client->addFileToUploadQueue(first);
        session.client->addFileToUploadQueue(second);
        QVERIFY(events.waitFor("uploadFailed"));
        QCOMPARE(events.starting("uploadFailed"), QStringList{"uploadFailed " + first + " 31"});
        QCOMPARE(events.starting("networkError"),
                 QStringList{"networkError " + QString::number(error)});
        if (untrusted) {
            // The handshake's errors are told once as a TLS failure of the session.
            QCOMPARE(authErrors.count(), 1);
            QCOMPARE(authErrors.first().first().value<NimNet::RESPONSE_STATUS>(),
                     NimNet::SSL_ERROR);
            // The queue tries again a second later; by then the right host is back.
            QSettings().setValue(QStringLiteral("service/uploadHost"), service.hostAndPort());
        }
        QVERIFY(events.waitFor("shareSucceded"));
        QCOMPARE(events.starting("uploadComplete"), QStringList{"uploadComplete accepted.txt"});
    }

    void connectionClosedAfterTheWholeBodyIsReportedAsFailedAndTheNextGoesOn_data()
    {
        // The client cannot tell these apart: no answer says whether the file was kept.
        QTest::addColumn<int>("fault");
        QTest::addColumn<bool>("kept");
        QTest::newRow("the service kept the file")
            << int(ReferenceService::Fault::CloseAfterUpload) << true;
        QTest::newRow("the service dropped the file")
            << int(ReferenceService::Fault::Close) << false;
    }
    void connectionClosedAfterTheWholeBodyIsReportedAsFailedAndTheNextGoesOn()
    {
        QFETCH(int, fault);
        QFETCH(bool, kept);
        ReferenceService service;
        QVERIFY2(service.isRunning(), qPrintable(service.errorString()));
        ClientSession session(service, false);
        QVERIFY(session.signIn());
        UploadEvents events(session.client.get());
        const QString first = makeFile(QStringLiteral("unanswered.bin"), QByteArray(300000, 'u'));
        const QString second = makeFile(QStringLiteral("answered.bin"), "answered");
        // The service reads the first file whole and closes without a word.
        QVERIFY(service.injectFault(QStringLiteral("upload"), ReferenceService::Fault(fault)));
        session.client->addFileToUploadQueue(first);
        session.client->addFileToUploadQueue(second);
        QVERIFY(events.waitFor("shareSucceded"));
        // Never taken for uploaded: had the service dropped it, the file would be lost unseen.
        QCOMPARE(events.starting("uploadFailed"), QStringList{"uploadFailed " + first + " 31"});
        QVERIFY(events.starting("networkError").isEmpty());
        QCOMPARE(events.starting("uploadComplete"), QStringList{"uploadComplete answered.bin"});
        QCOMPARE(events.starting("shareSucceded").size(), 1);
        int copies = 0;
        const QDir stored(service.dataPath() + QStringLiteral("/files"));
        for (const QString &name : stored.entryList(QDir::Files)) {
            QFile file(stored.filePath(name));
            copies += file.open(QIODevice::ReadOnly) && file.readAll() == QByteArray(300000, 'u');
        }
        QCOMPARE(copies, kept ? 1 : 0);
    }

    void shareRefusedIsReportedAndTheQueueGoesOn()
    {
        ReferenceService service;
        QVERIFY2(service.isRunning(), qPrintable(service.errorString()));
        ClientSession session(service, false);
        QVERIFY(session.signIn());
        UploadEvents events(session.client.get());
        QVERIFY(service.injectFault(QStringLiteral("public_share"), ReferenceService::Fault::Status,
                                    QStringLiteral("access_denied")));
        session.client->addFileToUploadQueue(makeFile(QStringLiteral("one.txt"), "one"));
        session.client->addFileToUploadQueue(makeFile(QStringLiteral("two.txt"), "two"));
        QVERIFY(events.waitFor("shareSucceded"));
        QCOMPARE(events.starting("shareFailed"), QStringList{"shareFailed 17"});
        QCOMPARE(events.starting("uploadComplete"),
                 (QStringList{"uploadComplete one.txt", "uploadComplete two.txt"}));
        QCOMPARE(events.starting("shareSucceded").size(), 1);
        QVERIFY(
            events.starting("shareSucceded").first().startsWith("shareSucceded two.txt http://"));
    }

    void shareFailingInTransportIsReportedAndTheQueueGoesOn()
    {
        ReferenceService service;
        QVERIFY2(service.isRunning(), qPrintable(service.errorString()));
        ClientSession session(service, false);
        QVERIFY(session.signIn());
        UploadEvents events(session.client.get());
        QVERIFY(service.injectHttpError(QStringLiteral("public_share"), 503));
        session.client->addFileToUploadQueue(makeFile(QStringLiteral("uno.txt"), "uno"));
        session.client->addFileToUploadQueue(makeFile(QStringLiteral("dos.txt"), "dos"));
        QVERIFY(events.waitFor("shareSucceded"));
        QCOMPARE(events.starting("shareFailed"), QStringList{"shareFailed 31"});
        QCOMPARE(events.starting("networkError").size(), 1);
        QVERIFY(events.starting("shareSucceded").first().startsWith("shareSucceded dos.txt "));
    }

    void shareAnsweredNotLoggedInSignsOutWithoutShareFailed()
    {
        ReferenceService service;
        QVERIFY2(service.isRunning(), qPrintable(service.errorString()));
        ClientSession session(service, false);
        QVERIFY(session.signIn());
        UploadEvents events(session.client.get());
        QVERIFY(service.injectFault(QStringLiteral("public_share"), ReferenceService::Fault::Status,
                                    QStringLiteral("not_logged_in")));
        session.client->addFileToUploadQueue(makeFile(QStringLiteral("late.txt"), "late"));
        session.client->addFileToUploadQueue(makeFile(QStringLiteral("later.txt"), "later"));
        QVERIFY(events.waitFor("notLoggedIn"));
        QVERIFY(!session.client->isAuthenticated());
        QVERIFY(events.starting("shareFailed").isEmpty());
        QVERIFY(events.starting("shareSucceded").isEmpty());
        QCOMPARE(session.client->queueSize(), 1);
    }

    void progressFollowsThePercentageRule_data()
    {
        QTest::addColumn<QList<qint64>>("reports"); // sent, total, sent, total, ...
        QTest::addColumn<QStringList>("expected");  // "percentage sent total"
        QTest::newRow("total 0 signals nothing") << QList<qint64>{0, 0} << QStringList{};
        QTest::newRow("rounded down") << QList<qint64>{999, 1000} << QStringList{"99 999 1000"};
        QTest::newRow("same percentage signals twice")
            << QList<qint64>{10, 1000, 11, 1000} << QStringList{"1 10 1000", "1 11 1000"};
        QTest::newRow("whole body is 100")
            << QList<qint64>{1000, 1000} << QStringList{"100 1000 1000"};
        QTest::newRow("beyond 2 GiB")
            << QList<qint64>{qint64(3) << 30, qint64(4) << 30}
            << QStringList{QStringLiteral("75 %1 %2").arg(qint64(3) << 30).arg(qint64(4) << 30)};
    }
    void progressFollowsThePercentageRule()
    {
        QFETCH(QList<qint64>, reports);
        QFETCH(QStringList, expected);
        ReferenceService service;
        ClientSession session(service, false);
        QStringList seen;
        connect(session.client.get(), &NimNet::uploadProgressSignal, this,
                [&](int percentage, qint64 sent, qint64 total) {
                    seen.append(QStringLiteral("%1 %2 %3").arg(percentage).arg(sent).arg(total));
                });
        for (int i = 0; i + 1 < reports.size(); i += 2) {
            QVERIFY(QMetaObject::invokeMethod(session.client.get(), "onUploadProgress",
                                              Q_ARG(qint64, reports[i]),
                                              Q_ARG(qint64, reports[i + 1])));
        }
        QCOMPARE(seen, expected);
    }

    void fileAlreadyQueuedIsNotQueuedTwice()
    {
        ReferenceService service;
        ClientSession session(service, false);
        const QString path = makeFile(QStringLiteral("twice.txt"), "twice");
        session.client->addFileToUploadQueue(path);
        session.client->addFileToUploadQueue(path);
        QCOMPARE(session.client->queueSize(), 1);
        QCOMPARE(session.client->currentUploadFile(), QString());
    }
};

QTEST_MAIN(TestUpload)
#include "tst_upload.moc"
