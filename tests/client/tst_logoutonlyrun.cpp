// SPDX-License-Identifier: GPL-3.0-or-later
#include "ClientTestSupport.h"
#include "NimNet.h"
#include "ReferenceService.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

using namespace ClientTestSupport;

// `snapvale --logout` with no running instance: signs the stored session out and ends.
class TestLogoutOnlyRun : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void logoutRunForgetsTheStoredSessionAndEnds();

private:
    QTemporaryDir home;
};

void TestLogoutOnlyRun::initTestCase()
{
    QVERIFY(home.isValid());
    isolate(home);
}

void TestLogoutOnlyRun::logoutRunForgetsTheStoredSessionAndEnds()
{
    ReferenceService service;
    QVERIFY2(service.isRunning(), qPrintable(service.errorString()));
    useService(service);
    {
        NimNet net;
        net.setApiKey(service.apiKey());
        QSignalSpy completed(&net, &NimNet::authCompleted);
        net.directLogin(QStringLiteral("demo@example.com"), QStringLiteral("demo"));
        QVERIFY(completed.wait(15000));
    }
    QCOMPARE(readCredentialRecord().split(QLatin1Char('|')).size(), 8);

    const QString runtime = home.filePath(QStringLiteral("runtime"));
    QVERIFY(QDir().mkpath(runtime));
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(SNAPVALE_PROGRAM), {QStringLiteral("--logout")});
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);

    const QString record = readCredentialRecord();
    QVERIFY(QRegularExpression(QStringLiteral("^[A-Za-z0-9]{256}$")).match(record).hasMatch());
    NimNet again;
    QCOMPARE(again.userLogin(), QString());
}

QTEST_MAIN(TestLogoutOnlyRun)
#include "tst_logoutonlyrun.moc"
