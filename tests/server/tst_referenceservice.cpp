// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReferenceService.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTimer>
#include <QtTest>

// The helper every client test uses to run the service: start, sign-in over both schemes,
// restart with data kept, fault commands and what it records.
class TestReferenceService : public QObject
{
    Q_OBJECT

private:
    // Sends one GET and blocks on a local event loop until the reply finishes, so the tests can
    // read as straight-line code. The body is returned, and the network error too when the caller
    // passes a place for it.
    static QByteArray get(const QUrl &url, QNetworkReply::NetworkError *error = nullptr)
    {
        QNetworkAccessManager manager;
        QNetworkRequest request(url);
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        // This replaces the default CA list instead of adding to it, so over HTTPS only
        // certificates that chain to the service's own CA pass. It has to be on the request before
        // get() is called.
        ssl.setCaCertificates(ReferenceService::caCertificates());
        request.setSslConfiguration(ssl);
        QNetworkReply *reply = manager.get(request);
        QEventLoop loop;
        // Connecting after get() loses nothing, because finished() is emitted from the event loop,
        // which does not run until exec() below.
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // Bounds the wait to ten seconds, so a request that stalls cannot hang the whole test run.
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        if (error)
            *error = reply->error();
        // The bytes are copied out before the reply goes. The delete comes ahead of the manager's
        // own end, which would otherwise free the reply as its child.
        const QByteArray body = reply->readAll();
        delete reply;
        return body;
    }

private slots:
    void startsOnFreePortsAndSignsInOverBothSchemes()
    {
        ReferenceService service;
        QVERIFY2(service.isRunning(), qPrintable(service.errorString()));
        QVERIFY(service.httpPort() != 0);
        QVERIFY(service.httpsPort() != 0);
        QVERIFY(service.httpPort() != service.httpsPort());
        QVERIFY(service.port() != 0);
        QCOMPARE(service.hostAndPort(), QStringLiteral("127.0.0.1:%1").arg(service.port()));
        // Signs in once per scheme, false for plain HTTP and true for HTTPS; an empty token means
        // that the sign-in failed.
        QVERIFY(!service.signIn(ReferenceService::demoAccount(), false).isEmpty());
        QVERIFY(!service.signIn(ReferenceService::demoAccount(), true).isEmpty());
        QVERIFY(!ReferenceService::caCertificates().isEmpty());
    }

    void restartKeepsSessionsAndPorts()
    {
        ReferenceService service;
        QVERIFY2(service.isRunning(), qPrintable(service.errorString()));
        // The token is taken before the restart and used after it, so the last check passes only
        // if the session outlived the old process state.
        const QString token = service.signIn(ReferenceService::demoAccount());
        const quint16 port = service.port();
        QVERIFY(service.restart());
        QCOMPARE(service.port(), port);
        QUrl url = service.baseUrl(false);
        url.setPath(QStringLiteral("/api/1.0/rest"));
        // Both values go into one arg() call, which fills the places in a single pass; a "%2"
        // inside the key could not be mistaken for a placeholder.
        url.setQuery(QStringLiteral("api_key=%1&action=get_account_info&auth_token=%2")
                         .arg(service.apiKey(), token));
        QVERIFY(get(url).contains("<status>get_account_info_ok</status>"));
    }

    void faultAppliesToTheNextRequestOnly()
    {
        ReferenceService service;
        QVERIFY2(service.isRunning(), qPrintable(service.errorString()));
        // The fault is bound to the "version" action and is used up by the first get() below. The
        // second get() receives the real version file, known by its "->" separator.
        QVERIFY2(service.injectFault(QStringLiteral("version"), ReferenceService::Fault::BareWord,
                                     QStringLiteral("wrong auth token")),
                 qPrintable(service.errorString()));
        QUrl url = service.baseUrl(false);
        url.setPath(QStringLiteral("/apps/web/snapvale/version"));
        QCOMPARE(get(url), QByteArray("wrong auth token"));
        QVERIFY(get(url).contains("->"));
        QCOMPARE(service.lastRequestLine(QStringLiteral("version")),
                 QStringLiteral("GET /apps/web/snapvale/version"));
    }

    void recordsHeadersInTheOrderSentOverPlainHttp()
    {
        ReferenceService service;
        QVERIFY2(service.isRunning(), qPrintable(service.errorString()));
        QNetworkAccessManager manager;
        QNetworkRequest request(service.baseUrl(false).toString() +
                                QStringLiteral("/apps/web/snapvale/version"));
        // Sent in reverse alphabetical order on purpose: a recorder that sorted its headers by
        // name would put Alpha first and fail the order check.
        request.setRawHeader("Zeta", "last letter");
        request.setRawHeader("Alpha", "first letter");
        QNetworkReply *reply = manager.get(request);
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(finished.wait(10000));
        delete reply;
        const auto headers = service.lastRequestHeaders(QStringLiteral("version"));
        // -1 means not found. Both indexes are checked before they are compared, since a missing
        // Zeta would otherwise count as coming first, and before one is used to index the list.
        int zeta = -1, alpha = -1;
        for (int i = 0; i < headers.size(); ++i) {
            if (headers[i].first == "Zeta")
                zeta = i;
            if (headers[i].first == "Alpha")
                alpha = i;
        }
        QVERIFY(zeta >= 0 && alpha >= 0);
        QVERIFY(zeta < alpha);
        QCOMPARE(headers[zeta].second, QByteArray("last letter"));
    }

    void untrustedCertificateFailsTheHandshake()
    {
        ReferenceService::Options options;
        // get() trusts the same CA list as in the other tests, so only the certificate the service
        // presents differs here, and the client has to stop at the handshake.
        options.certificate = ReferenceService::Certificate::Untrusted;
        ReferenceService service(options);
        QVERIFY2(service.isRunning(), qPrintable(service.errorString()));
        QUrl url = service.baseUrl(true);
        url.setPath(QStringLiteral("/apps/web/snapvale/version"));
        QNetworkReply::NetworkError error = QNetworkReply::NoError;
        get(url, &error);
        QCOMPARE(error, QNetworkReply::SslHandshakeFailedError);
    }

    void faultCommandsAreRefusedWithoutFaultInjection()
    {
        ReferenceService::Options options;
        // The service must still start and run normally with this off; only the fault command is
        // turned down, which injectFault() reports as false.
        options.faultInjection = false;
        ReferenceService service(options);
        QVERIFY2(service.isRunning(), qPrintable(service.errorString()));
        QVERIFY(!service.injectFault(QStringLiteral("any"), ReferenceService::Fault::EmptyBody));
    }
};

// Builds a QCoreApplication, which gives the event loop that the network classes need without
// asking for a display.
QTEST_GUILESS_MAIN(TestReferenceService)
#include "tst_referenceservice.moc"
