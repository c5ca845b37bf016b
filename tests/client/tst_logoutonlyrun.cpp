// SPDX-License-Identifier: GPL-3.0-or-later
#include "ClientTestSupport.h"
#include "NimNet.h"
#include "ReferenceService.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

using namespace ClientTestSupport;

// `snapvale --logout` with no running instance: signs the stored session out and ends. With
// "--quit" beside it the launch ends first and the session stays.
class TestLogoutOnlyRun : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void logoutRunForgetsTheStoredSessionAndEnds_data();
    void logoutRunForgetsTheStoredSessionAndEnds();

private:
    // Holds the isolated profile, and below it the runtime directory of the launched program.
    // QTemporaryDir deletes the tree when the test object goes.
    QTemporaryDir home;
};

void TestLogoutOnlyRun::initTestCase()
{
    QVERIFY(home.isValid());
    isolate(home);
}

void TestLogoutOnlyRun::logoutRunForgetsTheStoredSessionAndEnds_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("signedOut");
    // The expected value follows from "--quit" being present, not from its position, so both
    // orders of the two switches have a row.
    QTest::newRow("logout alone signs out") << QStringList{QStringLiteral("--logout")} << true;
    QTest::newRow("logout with quit ends first")
        << QStringList{QStringLiteral("--logout"), QStringLiteral("--quit")} << false;
    QTest::newRow("quit with logout ends first")
        << QStringList{QStringLiteral("--quit"), QStringLiteral("--logout")} << false;
}

void TestLogoutOnlyRun::logoutRunForgetsTheStoredSessionAndEnds()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, signedOut);
    ReferenceService service;
    QVERIFY2(service.isRunning(), qPrintable(service.errorString()));
    useService(service);
    {
        // The inner scope destroys this client before the program starts, so the two processes
        // share the session through its stored record alone.
        NimNet net;
        net.setApiKey(service.apiKey());
        QSignalSpy completed(&net, &NimNet::authCompleted);
        net.directLogin(QStringLiteral("demo@example.com"), QStringLiteral("demo"));
        QVERIFY(completed.wait(15000));
    }
    // Proves that a session is on disk before the launch. Without it the check for a forgotten
    // session could pass on a profile that never held one.
    QCOMPARE(readCredentialRecord().split(QLatin1Char('|')).size(), 8);

    const QString runtime = home.filePath(QStringLiteral("runtime"));
    QVERIFY(QDir().mkpath(runtime));
    // Qt expects XDG_RUNTIME_DIR to belong to the user with mode 0700 and complains about wider
    // permissions.
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    // The offscreen platform lets the program start where there is no display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(SNAPVALE_PROGRAM), arguments);
    // The program has to end by itself; a launch that stays running fails here after 30 seconds.
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    if (!signedOut) {
        QCOMPARE(readCredentialRecord().split(QLatin1Char('|')).size(), 8);
        QVERIFY(program.readAllStandardError().contains("session was kept"));
        NimNet again;
        QCOMPARE(again.userLogin(), ReferenceService::demoAccount().login);
        return;
    }

    const QString record = readCredentialRecord();
    // The random text has no '|', so it cannot be split into session fields.
    QVERIFY(QRegularExpression(QStringLiteral("^[A-Za-z0-9]{256}$")).match(record).hasMatch());
    NimNet again;
    QCOMPARE(again.userLogin(), QString());
}

QTEST_MAIN(TestLogoutOnlyRun)
#include "tst_logoutonlyrun.moc"
