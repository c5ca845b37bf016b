// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReferenceService.h"
#include "ServiceSettings.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// Checks what ServiceSettings answers from QSettings: built-in values while nothing is stored,
// cleaned-up stored values otherwise, and the certificates read from the listed PEM files. Before
// the tests run, QSettings is pointed into a temporary directory. The tests then share that one
// store, which is emptied after each of them, so none depends on what another has written.
class TestServiceSettings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup() { QSettings().clear(); }
    void defaultsPointAtTheLoopbackReferenceService();
    void settingsOverrideTheDefaults();
    void unreadableCertificateFileIsSkipped();
    void certificateFileGivesItsAuthorities();

private:
    QTemporaryDir home;
};

void TestServiceSettings::initTestCase()
{
    QVERIFY(home.isValid());
    // On Unix, Qt works out the configuration directory from this variable when QSettings is first
    // used. Set later, it could leave the tests writing to, and clearing, the settings of the user
    // who runs them.
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
    QCoreApplication::setOrganizationName(QStringLiteral("NimboNet"));
    QCoreApplication::setApplicationName(QStringLiteral("Snapvale"));
}

void TestServiceSettings::defaultsPointAtTheLoopbackReferenceService()
{
    QCOMPARE(ServiceSettings::mainHost(), QStringLiteral("127.0.0.1:8443"));
    QCOMPARE(ServiceSettings::uploadHost(), QStringLiteral("127.0.0.1:8443"));
    QCOMPARE(ServiceSettings::domain(), QStringLiteral("127.0.0.1"));
    QCOMPARE(ServiceSettings::apiKey(), QStringLiteral("snapvale-reference-key"));
    QCOMPARE(ServiceSettings::updateHost(), QStringLiteral("127.0.0.1:8443"));
    QCOMPARE(ServiceSettings::signUpLink(), QStringLiteral("http://127.0.0.1:8443/signup"));
    QCOMPARE(ServiceSettings::homeLink(), QStringLiteral("http://127.0.0.1:8443/"));
    QVERIFY(ServiceSettings::caCertificateFiles().isEmpty());
}

void TestServiceSettings::settingsOverrideTheDefaults()
{
    QSettings settings;
    // The spaces at both ends must be gone when the host is read back.
    settings.setValue(QStringLiteral("service/mainHost"), QStringLiteral(" cloud.example "));
    settings.setValue(QStringLiteral("service/uploadHost"), QStringLiteral("up.example:444"));
    settings.setValue(QStringLiteral("service/domain"), QStringLiteral("example"));
    settings.setValue(QStringLiteral("service/apiKey"), QStringLiteral("K"));
    // The empty entry is dropped and the order kept: three stored names give two.
    settings.setValue(QStringLiteral("service/caCertificates"),
                      QStringList{QStringLiteral("/a.pem"), QString(), QStringLiteral("/b.pem")});
    QCOMPARE(ServiceSettings::mainHost(), QStringLiteral("cloud.example"));
    QCOMPARE(ServiceSettings::uploadHost(), QStringLiteral("up.example:444"));
    QCOMPARE(ServiceSettings::domain(), QStringLiteral("example"));
    QCOMPARE(ServiceSettings::apiKey(), QStringLiteral("K"));
    QCOMPARE(ServiceSettings::caCertificateFiles(),
             (QStringList{QStringLiteral("/a.pem"), QStringLiteral("/b.pem")}));
}

void TestServiceSettings::unreadableCertificateFileIsSkipped()
{
    QSettings().setValue(QStringLiteral("service/caCertificates"),
                         QStringList{home.filePath(QStringLiteral("missing.pem"))});
    // The expectation has to be set before the call that warns. The test also fails if the warning
    // never comes.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("no certificate in")));
    QVERIFY(ServiceSettings::extraCaCertificates().isEmpty());
}

void TestServiceSettings::certificateFileGivesItsAuthorities()
{
    QFile pem(home.filePath(QStringLiteral("ca.pem")));
    QVERIFY(pem.open(QIODevice::WriteOnly));
    pem.write(ReferenceService::caCertificates().value(0).toPem());
    // Closing flushes the buffered PEM text, so that reading the file by its name finds all of it.
    pem.close();
    QSettings().setValue(QStringLiteral("service/caCertificates"), QStringList{pem.fileName()});
    // Taking mid(0, 1) gives a list of one, to match the single certificate written above.
    QCOMPARE(ServiceSettings::extraCaCertificates(), ReferenceService::caCertificates().mid(0, 1));
}

QTEST_GUILESS_MAIN(TestServiceSettings)
#include "tst_servicesettings.moc"
