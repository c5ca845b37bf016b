// SPDX-License-Identifier: GPL-3.0-or-later
#include "ServiceSettings.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

class TestServiceSettings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup() { QSettings().clear(); }
    void defaultsPointAtTheLoopbackReferenceService();
    void hostTakesThePortOfItsScheme_data();
    void hostTakesThePortOfItsScheme();
    void settingsOverrideTheDefaults();
    void unreadableCertificateFileIsSkipped();

private:
    QTemporaryDir home;
};

void TestServiceSettings::initTestCase()
{
    QVERIFY(home.isValid());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
    QCoreApplication::setOrganizationName(QStringLiteral("NimboNet"));
    QCoreApplication::setApplicationName(QStringLiteral("Snapvale"));
}

void TestServiceSettings::defaultsPointAtTheLoopbackReferenceService()
{
    QCOMPARE(ServiceSettings::mainHost(true), QStringLiteral("127.0.0.1:47443"));
    QCOMPARE(ServiceSettings::mainHost(false), QStringLiteral("127.0.0.1:47080"));
    QCOMPARE(ServiceSettings::uploadHost(true), QStringLiteral("127.0.0.1:47443"));
    QCOMPARE(ServiceSettings::domain(), QStringLiteral("127.0.0.1"));
    QVERIFY(!ServiceSettings::apiKey().isEmpty());
    QVERIFY(ServiceSettings::updateHost().startsWith(QLatin1String("127.0.0.1:")));
    QVERIFY(ServiceSettings::signUpLink().startsWith(QLatin1String("http://127.0.0.1:")));
    QVERIFY(ServiceSettings::homeLink().startsWith(QLatin1String("http://127.0.0.1:")));
    QVERIFY(ServiceSettings::caCertificateFiles().isEmpty());
}

void TestServiceSettings::hostTakesThePortOfItsScheme_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("result");
    QTest::newRow("name without port") << "cloud.example" << 8443 << "cloud.example:8443";
    QTest::newRow("name with its own port") << "cloud.example:9000" << 8443 << "cloud.example:9000";
    QTest::newRow("standard port") << "cloud.example" << 0 << "cloud.example";
    QTest::newRow("ipv4") << "127.0.0.1" << 47080 << "127.0.0.1:47080";
    QTest::newRow("ipv6 in brackets") << "[::1]" << 47443 << "[::1]:47443";
    QTest::newRow("ipv6 with its own port") << "[::1]:5" << 47443 << "[::1]:5";
}

void TestServiceSettings::hostTakesThePortOfItsScheme()
{
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, result);
    QCOMPARE(ServiceSettings::withPort(host, port), result);
}

void TestServiceSettings::settingsOverrideTheDefaults()
{
    QSettings settings;
    settings.setValue(QStringLiteral("service/mainHost"), QStringLiteral("cloud.example"));
    settings.setValue(QStringLiteral("service/uploadHost"), QStringLiteral("up.example:444"));
    settings.setValue(QStringLiteral("service/httpsPort"), 0);
    settings.setValue(QStringLiteral("service/httpPort"), 8080);
    settings.setValue(QStringLiteral("service/apiKey"), QStringLiteral("K"));
    settings.sync();
    QCOMPARE(ServiceSettings::mainHost(true), QStringLiteral("cloud.example"));
    QCOMPARE(ServiceSettings::mainHost(false), QStringLiteral("cloud.example:8080"));
    QCOMPARE(ServiceSettings::uploadHost(false), QStringLiteral("up.example:444"));
    QCOMPARE(ServiceSettings::apiKey(), QStringLiteral("K"));
}

void TestServiceSettings::unreadableCertificateFileIsSkipped()
{
    QSettings().setValue(QStringLiteral("service/caCertificates"),
                         QStringList{home.filePath(QStringLiteral("missing.pem"))});
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("no certificate in")));
    QVERIFY(ServiceSettings::extraCaCertificates().isEmpty());
}

QTEST_GUILESS_MAIN(TestServiceSettings)
#include "tst_servicesettings.moc"
