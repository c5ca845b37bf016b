// SPDX-License-Identifier: GPL-3.0-or-later
// Where the proxy comes from and whether the machine is on a network, on values alone.
#include "NetworkState.h"
#include "ProxySource.h"

#include <QTest>

// Lets the enum travel in a QVariant, as addColumn() and QFETCH need for the type column below. It
// has to stand at global scope, ahead of the first use.
Q_DECLARE_METATYPE(QNetworkProxy::ProxyType)

class TestProxySource : public QObject
{
    Q_OBJECT

private slots:
    // Covers how the text is split at colons. "a:1:2" gives host "a" and port "1", and a missing
    // port and an empty one look the same afterwards.
    void optionTextIsHostAndPort_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("port");
        QTest::newRow("host and port") << "proxy.lan:3128"
                                       << "proxy.lan"
                                       << "3128";
        QTest::newRow("host without colon has no port") << "proxy.lan"
                                                        << "proxy.lan"
                                                        << "";
        QTest::newRow("trailing colon gives an empty port") << "proxy.lan:"
                                                            << "proxy.lan"
                                                            << "";
        QTest::newRow("after a second colon is dropped") << "a:1:2"
                                                         << "a"
                                                         << "1";
        QTest::newRow("empty text is no proxy") << ""
                                                << ""
                                                << "";
    }
    // The type is HTTP in every row, even for empty text, so an empty host is what marks "no
    // proxy". Option text never yields credentials in these rows.
    void optionTextIsHostAndPort()
    {
        QFETCH(QString, text);
        QFETCH(QString, host);
        QFETCH(QString, port);
        const ProxySource::Setting setting = ProxySource::fromOptionText(text);
        QCOMPARE(setting.host, host);
        QCOMPARE(setting.port, port);
        QCOMPARE(setting.type, QNetworkProxy::HttpProxy);
        QVERIFY(setting.user.isEmpty() && setting.password.isEmpty());
    }

    // The port stays text in a Setting and is converted separately. 70000 is beyond 65535 and must
    // give 0; merely cutting it to 16 bits would give 4464, a valid but wrong port.
    void portTextThatIsNoNumberGivesZero_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("port");
        QTest::newRow("number") << "3128" << 3128;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("letters") << "http" << 0;
        QTest::newRow("beyond 16 bits") << "70000" << 0;
    }
    void portTextThatIsNoNumberGivesZero()
    {
        QFETCH(QString, text);
        QFETCH(int, port);
        QCOMPARE(int(ProxySource::portNumber(text)), port);
    }

    // Each row is a full set of variables plus the scheme of the service, and the expected parts
    // of the setting. An empty host means that no proxy applies.
    void environmentGivesTheProxy_data()
    {
        QTest::addColumn<QStringList>("variables"); // name=value ...
        QTest::addColumn<bool>("https");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QNetworkProxy::ProxyType>("type");
        QTest::addColumn<QString>("user");
        const auto http = QNetworkProxy::HttpProxy;
        QTest::newRow("nothing set") << QStringList{} << true << ""
                                     << "" << http << "";
        // This row and the next have the same variables and differ only in the https flag, which
        // alone decides between p1:3128 and p2:8080.
        QTest::newRow("https_proxy for https")
            << QStringList{"https_proxy=http://p1:3128/", "http_proxy=http://p2:8080"} << true
            << "p1"
            << "3128" << http << "";
        QTest::newRow("http_proxy for http")
            << QStringList{"https_proxy=http://p1:3128/", "http_proxy=http://p2:8080"} << false
            << "p2"
            << "8080" << http << "";
        // An address without a scheme is taken as an HTTP proxy.
        QTest::newRow("upper case when lower is unset")
            << QStringList{"HTTPS_PROXY=p3:1"} << true << "p3"
            << "1" << http << "";
        // The order of the entries does not matter: the lower-case name wins although it is
        // inserted last. On Unix, QProcessEnvironment keeps the two spellings as separate
        // variables.
        QTest::newRow("lower case wins")
            << QStringList{"HTTP_PROXY=up:1", "http_proxy=low:2"} << false << "low"
            << "2" << http << "";
        // Used because no variable for the https scheme is set. The socks5 scheme of the address,
        // not the variable's name, decides the proxy type.
        QTest::newRow("all_proxy as fallback")
            << QStringList{"all_proxy=socks5://s:1080"} << true << "s"
            << "1080" << QNetworkProxy::Socks5Proxy << "";
        QTest::newRow("ALL_PROXY as fallback") << QStringList{"ALL_PROXY=a:9"} << false << "a"
                                               << "9" << http << "";
        // User and password are split off the address, so the host is "p" and not "me:secret@p".
        QTest::newRow("credentials in the address")
            << QStringList{"http_proxy=http://me:secret@p:3128"} << false << "p"
            << "3128" << http << "me";
        // No default is filled in for a missing port; it stays empty and the trailing slash is
        // dropped.
        QTest::newRow("no port") << QStringList{"http_proxy=http://p/"} << false << "p"
                                 << "" << http << "";
        // The brackets only separate the address from the port, so they are not part of the host.
        QTest::newRow("IPv6 address")
            << QStringList{"http_proxy=http://[::1]:3128"} << false << "::1"
            << "3128" << http << "";
        // The variable is set, yet its address is ignored as a whole: host and port both come back
        // empty.
        QTest::newRow("unknown scheme is no proxy")
            << QStringList{"http_proxy=ftp://p:21"} << false << ""
            << "" << http << "";
        // Both service hosts passed by the test are covered here: localhost by its exact name,
        // api.example.com by the leading-dot entry.
        QTest::newRow("service excluded by no_proxy")
            << QStringList{"http_proxy=p:1", "no_proxy=localhost,.example.com"} << false << ""
            << "" << http << "";
        QTest::newRow("service not excluded by no_proxy")
            << QStringList{"http_proxy=p:1", "NO_PROXY=other.org"} << false << "p"
            << "1" << http << "";
    }
    // Builds the environment from the row alone, so variables set on the machine running the test
    // have no influence.
    void environmentGivesTheProxy()
    {
        QFETCH(QStringList, variables);
        QFETCH(bool, https);
        QFETCH(QString, host);
        QFETCH(QString, port);
        QFETCH(QNetworkProxy::ProxyType, type);
        QFETCH(QString, user);
        QProcessEnvironment environment;
        // The name ends at the first "=" and everything after it is the value, so a value may
        // itself contain "=".
        for (const QString &variable : variables)
            environment.insert(variable.section('=', 0, 0), variable.section('=', 1));
        const ProxySource::Setting setting = ProxySource::fromEnvironment(
            environment, https, {QStringLiteral("api.example.com"), QStringLiteral("localhost")});
        QCOMPARE(setting.host, host);
        QCOMPARE(setting.port, port);
        // Without a host the type has no meaning, so the value in the row's type column is not
        // compared.
        if (!host.isEmpty())
            QCOMPARE(setting.type, type);
        QCOMPARE(setting.user, user);
        // Password and user must be both present or both absent: "me" comes with a password, and
        // the rows without a user must have none.
        QCOMPARE(setting.password.isEmpty(), user.isEmpty());
    }

    // An entry covers the host itself and its sub-domains, with or without a leading dot.
    void noProxyListNamesHosts_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("excluded");
        QTest::newRow("exact") << "a.org,b.org"
                               << "b.org" << true;
        QTest::newRow("sub-domain of a leading-dot entry") << ".b.org"
                                                           << "x.b.org" << true;
        QTest::newRow("sub-domain of a plain entry") << "b.org"
                                                     << "x.b.org" << true;
        // A plain text suffix is not enough: "xb.org" ends in "b.org", but no dot stands before
        // the match, so it is another domain.
        QTest::newRow("suffix that is no domain") << "b.org"
                                                  << "xb.org" << false;
        QTest::newRow("star covers all") << "*"
                                         << "any" << true;
        // Spaces around an entry and differences in case are ignored.
        QTest::newRow("case and spaces") << " B.ORG "
                                         << "b.org" << true;
        QTest::newRow("address") << "127.0.0.1"
                                 << "127.0.0.1" << true;
    }
    void noProxyListNamesHosts()
    {
        QFETCH(QString, list);
        QFETCH(QString, host);
        QFETCH(bool, excluded);
        QCOMPARE(ProxySource::excluded(list, host), excluded);
    }

    // Hosts come with or without a port, which must not affect the answer.
    void loopbackHostsAreRecognised_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("loopback");
        QTest::newRow("IPv4 with port") << "127.0.0.1:47443" << true;
        QTest::newRow("other 127 address") << "127.3.2.1" << true;
        // The colons inside the brackets belong to the address; only the one after them starts the
        // port.
        QTest::newRow("IPv6 in brackets") << "[::1]:80" << true;
        QTest::newRow("localhost") << "localhost:8080" << true;
        QTest::newRow("remote name") << "api.example.com" << false;
        QTest::newRow("remote address") << "192.0.2.1:443" << false;
    }
    void loopbackHostsAreRecognised()
    {
        QFETCH(QString, host);
        QFETCH(bool, loopback);
        QCOMPARE(NetworkState::isLoopbackHost(host), loopback);
    }

    // The second argument tells whether the service is on this machine. With no interfaces at all,
    // even a local service counts as out of reach.
    void onlineNeedsAnUpInterfaceWithAnAddress()
    {
        // Without interfaces nothing is reachable; the machine's loop-back interface alone
        // serves a service on this machine only.
        QVERIFY(!NetworkState::isOnline({}, true));
        QList<QNetworkInterface> loopbackOnly;
        // QNetworkInterface offers no way to fill one in by hand, so the machine's real loop-back
        // interface is used, with its live flags and addresses.
        for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
            if (interface.flags().testFlag(QNetworkInterface::IsLoopBack))
                loopbackOnly.append(interface);
        }
        if (loopbackOnly.isEmpty())
            QSKIP("no loop-back interface");
        // The same list is passed twice and only the second argument changes, so the differing
        // results come from it alone.
        QVERIFY(!NetworkState::isOnline(loopbackOnly, false));
        QVERIFY(NetworkState::isOnline(loopbackOnly, true));
    }
};

// Runs with a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(TestProxySource)
#include "tst_proxysource.moc"
