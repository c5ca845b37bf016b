// SPDX-License-Identifier: GPL-3.0-or-later
// Uploads and shares through a real forward proxy, set from the option text and from the
// proxy environment variables.
#include "ClientSession.h"
#include "NimNet.h"
#include "ReferenceService.h"
#include "TinyProxy.h"
#include "UploadEvents.h"

#include <QHostInfo>
#include <QNetworkProxy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Both spellings are listed because the machine running the tests may have either one set, and a
// leftover would change which proxy is chosen.
const char *const proxyVariables[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                      "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};

// Returns the first match, ignoring case as HTTP field names require. A missing header gives an
// empty array, which makes a contains() check on it fail.
QByteArray headerValue(const QList<QPair<QByteArray, QByteArray>> &headers, const QByteArray &name)
{
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return QByteArray();
}

} // namespace

// Checks the proxy settings at two levels: the process-wide application proxy that the client
// sets, and the requests that then arrive at a local service. Since that proxy and the environment
// are shared by the whole process, they are reset around each test.
class TestProxy : public QObject
{
    Q_OBJECT

private:
    // Holds the isolated settings as well as the files to upload, and is removed with the test
    // object.
    QTemporaryDir home;

private slots:
    void initTestCase()
    {
        QVERIFY(home.isValid());
        ClientSession::isolate(home);
    }
    // Qt Test runs this before every test function and every data row. Running the same reset in
    // cleanup() keeps a row that failed halfway from leaving its proxy behind.
    void init()
    {
        for (const char *name : proxyVariables)
            qunsetenv(name);
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    }
    void cleanup() { init(); }

    // The network library never sends requests for loop-back addresses through a proxy, so the
    // service is addressed by this machine's own name, which must lead to 127.0.0.1 (the test
    // certificate does not name it: the proxied requests use http).
    bool pointAtServiceByMachineName(const ReferenceService &service)
    {
        const QString name = QHostInfo::localHostName();
        // The lookup blocks until it is answered. A failed one has no addresses, so it ends in
        // false and the caller skips the test.
        const QList<QHostAddress> addresses = QHostInfo::fromName(name).addresses();
        if (name.isEmpty() || !addresses.contains(QHostAddress(QHostAddress::LocalHost)))
            return false;
        // Callers do this after signIn(), so signing in still uses the address the session was set
        // up with and only later requests go to the machine's name.
        QSettings settings;
        const QString host = name + QLatin1Char(':') + QString::number(service.port());
        settings.setValue(QStringLiteral("service/mainHost"), host);
        settings.setValue(QStringLiteral("service/uploadHost"), host);
        return true;
    }

    QString makeFile(const QString &name)
    {
        const QString path = home.path() + QLatin1Char('/') + name;
        QFile file(path);
        // 17 is the length of the text, so a short write is caught as well as a failed open.
        if (!file.open(QIODevice::WriteOnly) || file.write("through the proxy") != 17)
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    // The option row goes through setProxy(); the others name the variable to set before the
    // client reads the environment.
    void requestsReachTheServiceThroughTheProxy_data()
    {
        QTest::addColumn<QString>("source"); // "option" or the environment variable's name
        QTest::newRow("option text") << "option";
        QTest::newRow("http_proxy") << "http_proxy";
        QTest::newRow("HTTP_PROXY") << "HTTP_PROXY";
        QTest::newRow("all_proxy") << "all_proxy";
    }
    void requestsReachTheServiceThroughTheProxy()
    {
        QFETCH(QString, source);
        TinyProxy proxy;
        QVERIFY2(proxy.isRunning(), "tinyproxy did not start");
        ReferenceService service;
        QVERIFY2(service.isRunning(), qPrintable(service.errorString()));
        ClientSession session(service, false);
        QVERIFY(session.signIn());
        if (!pointAtServiceByMachineName(service))
            QSKIP("this machine's name does not lead to 127.0.0.1");
        // The option takes bare host and port, while the variable gets a full URL with scheme and
        // trailing slash. Both must lead to the same application proxy.
        const QString address = QStringLiteral("127.0.0.1:%1").arg(proxy.port());
        if (source == QLatin1String("option")) {
            session.client->setProxy(address);
        } else {
            qputenv(qPrintable(source), ("http://" + address + '/').toUtf8());
            session.client->readProxySettingsFromSystem();
        }
        // Checked before uploading, so a wrongly read setting is told apart from a proxy that does
        // not forward.
        QCOMPARE(QNetworkProxy::applicationProxy().type(), QNetworkProxy::HttpProxy);
        QCOMPARE(QNetworkProxy::applicationProxy().hostName(), QStringLiteral("127.0.0.1"));
        QCOMPARE(QNetworkProxy::applicationProxy().port(), proxy.port());

        UploadEvents events(session.client.get());
        session.client->addFileToUploadQueue(makeFile(QStringLiteral("proxied.txt")));
        QVERIFY(events.waitFor("shareSucceded"));
        // A successful share alone would not prove that the proxy was used. The proxy adds its
        // name to the Via header, so each of the two requests must carry it; the action is the
        // message if one does not.
        for (const char *action : {"upload", "public_share"}) {
            const QByteArray via =
                headerValue(service.lastRequestHeaders(QLatin1String(action)), "Via");
            QVERIFY2(via.contains(TinyProxy::name), action);
        }
    }

    void optionTextWithoutPortSetsNoPort_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("port");
        // A missing, empty or non-numeric port must all end as 0 while the host is kept. Only the
        // last row has a usable port.
        QTest::newRow("host only") << "proxy.invalid" << 0;
        QTest::newRow("trailing colon") << "proxy.invalid:" << 0;
        QTest::newRow("port that is no number") << "proxy.invalid:abc" << 0;
        QTest::newRow("host and port") << "proxy.invalid:3128" << 3128;
    }
    // Nothing is sent here: the session is not signed in and only the resulting application proxy
    // is inspected, so the host need not exist.
    void optionTextWithoutPortSetsNoPort()
    {
        QFETCH(QString, text);
        QFETCH(int, port);
        ReferenceService service;
        ClientSession session(service, false);
        session.client->setProxy(text);
        const QNetworkProxy proxy = QNetworkProxy::applicationProxy();
        QCOMPARE(proxy.type(), QNetworkProxy::HttpProxy);
        QCOMPARE(proxy.hostName(), QStringLiteral("proxy.invalid"));
        // The port is a quint16, and QCOMPARE needs both sides to have the same type.
        QCOMPARE(int(proxy.port()), port);
        QVERIFY(proxy.user().isEmpty() && proxy.password().isEmpty());
    }

    // init() has cleared the variables and the application proxy, so neither the empty option nor
    // the empty environment may put one in place.
    void emptyHostSetsNoProxy()
    {
        ReferenceService service;
        ClientSession session(service, false);
        session.client->setProxy(QString());
        session.client->readProxySettingsFromSystem();
        QCOMPARE(QNetworkProxy::applicationProxy().type(), QNetworkProxy::NoProxy);
    }

    void unreachableProxyFailsEveryRequestInTransport()
    {
        ReferenceService service;
        QVERIFY2(service.isRunning(), qPrintable(service.errorString()));
        ClientSession session(service, false);
        QVERIFY(session.signIn());
        // Listening without a port number lets the system pick a free one. It must be read before
        // close(), after which serverPort() returns 0; once closed, nothing listens there and
        // connections to it fail.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const quint16 closedPort = probe.serverPort();
        probe.close();
        if (!pointAtServiceByMachineName(service))
            QSKIP("this machine's name does not lead to 127.0.0.1");
        session.client->setProxy(QStringLiteral("127.0.0.1:%1").arg(closedPort));
        UploadEvents events(session.client.get());
        const QString path = makeFile(QStringLiteral("stuck.txt"));
        session.client->addFileToUploadQueue(path);
        QVERIFY(events.waitFor("uploadFailed"));
        // The whole event text is compared, with the full path and the code, and the list must
        // hold exactly one entry. A second report for the same file would fail here.
        QCOMPARE(events.starting("uploadFailed"), QStringList{"uploadFailed " + path + " 31"});
        // One failed upload must raise a single network error, not one for each step that could
        // not connect.
        QCOMPARE(events.starting("networkError").size(), 1);
    }
};

QTEST_MAIN(TestProxy)
#include "tst_proxy.moc"
