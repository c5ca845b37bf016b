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
    static QByteArray get(const QUrl &url, QNetworkReply::NetworkError *error = nullptr)
    {
        QNetworkAccessManager manager;
        QNetworkRequest request(url);
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.setCaCertificates(ReferenceService::caCertificates());
        request.setSslConfiguration(ssl);
        QNetworkReply *reply = manager.get(request);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(10000, &loop, &QEventLoop::quit);
        loop.exec();
        if (error)
            *error = reply->error();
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
        QVERIFY(!service.signIn(ReferenceService::demoAccount(), false).isEmpty());
        QVERIFY(!service.signIn(ReferenceService::demoAccount(), true).isEmpty());
        QVERIFY(!ReferenceService::caCertificates().isEmpty());
    }

    void restartKeepsSessionsAndPorts()
    {
        ReferenceService service;
        QVERIFY2(service.isRunning(), qPrintable(service.errorString()));
        const QString token = service.signIn(ReferenceService::demoAccount());
        const quint16 port = service.httpPort();
        QVERIFY(service.restart());
        QCOMPARE(service.httpPort(), port);
        QUrl url = service.baseUrl(false);
        url.setPath(QStringLiteral("/api/1.0/rest"));
        url.setQuery(QStringLiteral("api_key=%1&action=get_account_info&auth_token=%2")
                         .arg(service.apiKey(), token));
        QVERIFY(get(url).contains("<status>get_account_info_ok</status>"));
    }

    void faultAppliesToTheNextRequestOnly()
    {
        ReferenceService service;
        QVERIFY2(service.isRunning(), qPrintable(service.errorString()));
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

    void untrustedCertificateFailsTheHandshake()
    {
        ReferenceService::Options options;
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
        options.faultInjection = false;
        ReferenceService service(options);
        QVERIFY2(service.isRunning(), qPrintable(service.errorString()));
        QVERIFY(!service.injectFault(QStringLiteral("any"), ReferenceService::Fault::EmptyBody));
    }
};

QTEST_GUILESS_MAIN(TestReferenceService)
#include "tst_referenceservice.moc"
