// SPDX-License-Identifier: GPL-3.0-or-later
// The update check against the reference service over loopback HTTP: which version files lead
// to updateAvailable(), that failed fetches stay silent, and the address it asks.
#include "BasicUpdater.h"
#include "ReferenceService.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

namespace {
// Runs one check to its end; the spy sees what it signalled.
bool runCheck(BasicUpdater &updater)
{
    QSignalSpy finished(&updater, &BasicUpdater::checkFinished);
    updater.checkForUpdates();
    return finished.wait(30000) && finished.count() == 1;
}
} // namespace

class TestBasicUpdater : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QCoreApplication::setApplicationVersion(QStringLiteral("1.0.13")); }

    void versionFileDecidesTheSignal_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("signalled");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("link");
        QTest::newRow("newer release")
            << QByteArray("1.0.14->http://127.0.0.1/get/snapvale\n") << true << "1.0.14"
            << "http://127.0.0.1/get/snapvale";
        QTest::newRow("same release")
            << QByteArray("1.0.13->http://127.0.0.1/get/snapvale\n") << false << ""
            << "";
        QTest::newRow("older release")
            << QByteArray("1.0.12->http://127.0.0.1/get/snapvale\n") << false << ""
            << "";
        QTest::newRow("no separator") << QByteArray("1.0.14\n") << false << ""
                                      << "";
        QTest::newRow("fourth field shown as version")
            << QByteArray("1.0.14->https://127.0.0.1/get->amd64->1.0.14 (spring)\n") << true
            << "1.0.14 (spring)"
            << "https://127.0.0.1/get";
    }

    void versionFileDecidesTheSignal()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, signalled);
        QFETCH(QString, version);
        QFETCH(QString, link);
        ReferenceService service;
        QVERIFY2(service.isRunning(), qPrintable(service.errorString()));
        QVERIFY(service.setVersionFile(file));

        BasicUpdater updater;
        updater.setUpdateHost(service.hostAndPort());
        QSignalSpy available(&updater, &BasicUpdater::updateAvailable);
        QVERIFY(runCheck(updater));

        QCOMPARE(available.count(), signalled ? 1 : 0);
        if (signalled) {
            QCOMPARE(available.at(0).at(0).toString(), version);
            QCOMPARE(available.at(0).at(1).toString(), link);
        }
        QCOMPARE(service.lastRequestLine(QStringLiteral("version")).section(QLatin1Char(' '), 0, 1),
                 QStringLiteral("GET /apps/web/snapvale/version"));
    }

    // The service's own file names its latest release and its download page; a NUL byte and
    // junk after it are not part of the file.
    void serviceDefaultFileEndsAtZeroByte_data()
    {
        QTest::addColumn<bool>("nulByte");
        QTest::newRow("plain") << false;
        QTest::newRow("zero byte and junk after it") << true;
    }

    void serviceDefaultFileEndsAtZeroByte()
    {
        QFETCH(bool, nulByte);
        ReferenceService service;
        QVERIFY2(service.isRunning(), qPrintable(service.errorString()));
        if (nulByte)
            QVERIFY(
                service.injectFault(QStringLiteral("version"), ReferenceService::Fault::NulByte));

        BasicUpdater updater;
        updater.setUpdateHost(service.hostAndPort());
        QSignalSpy available(&updater, &BasicUpdater::updateAvailable);
        QVERIFY(runCheck(updater));

        QCOMPARE(available.count(), 1);
        QCOMPARE(available.at(0).at(0).toString(), QStringLiteral("1.0.42"));
        QCOMPARE(available.at(0).at(1).toString(),
                 service.baseUrl(false).toString() + QStringLiteral("/apps/web/snapvale/download"));
    }

    void failedFetchStaysSilent_data()
    {
        QTest::addColumn<int>("httpStatus"); // 0: every connection is closed unanswered
        QTest::newRow("not found") << 404;
        QTest::newRow("service unavailable") << 503;
        QTest::newRow("connection closed") << 0;
    }

    void failedFetchStaysSilent()
    {
        QFETCH(int, httpStatus);
        ReferenceService service;
        QVERIFY2(service.isRunning(), qPrintable(service.errorString()));
        const QString action = QStringLiteral("version");
        if (httpStatus) {
            QVERIFY(service.injectHttpError(action, httpStatus));
        } else {
            // Qt sends an idempotent request again when the connection closed before any
            // answer, so more than one close is armed.
            for (int attempt = 0; attempt < 5; ++attempt)
                QVERIFY(service.injectFault(action, ReferenceService::Fault::Close));
        }

        BasicUpdater updater;
        updater.setUpdateHost(service.hostAndPort());
        QSignalSpy available(&updater, &BasicUpdater::updateAvailable);
        QTest::ignoreMessage(QtDebugMsg, "error downloading version file");
        QVERIFY(runCheck(updater));
        QCOMPARE(available.count(), 0);
    }

    void unreachableHostStaysSilent()
    {
        // A port that was just free and is closed again: the connection is refused.
        QTcpServer listener;
        QVERIFY(listener.listen(QHostAddress::LocalHost));
        const quint16 port = listener.serverPort();
        listener.close();

        BasicUpdater updater;
        updater.setUpdateHost(QStringLiteral("127.0.0.1:%1").arg(port));
        QSignalSpy available(&updater, &BasicUpdater::updateAvailable);
        QTest::ignoreMessage(QtDebugMsg, "error downloading version file");
        QTest::ignoreMessage(QtDebugMsg, "after split the list size is less then 2");
        QVERIFY(runCheck(updater));
        QCOMPARE(available.count(), 0);
    }

    void oversizedFileIsIgnored()
    {
        // The debug line would print the whole file.
        QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
        ReferenceService service;
        QVERIFY2(service.isRunning(), qPrintable(service.errorString()));
        QVERIFY(service.setVersionFile("1.0.99->http://127.0.0.1/get" +
                                       QByteArray(BasicUpdater::maximumFileSize, ' ') + "\n"));

        BasicUpdater updater;
        updater.setUpdateHost(service.hostAndPort());
        QSignalSpy available(&updater, &BasicUpdater::updateAvailable);
        QVERIFY(runCheck(updater));
        QLoggingCategory::setFilterRules(QString());
        QCOMPARE(available.count(), 0);
    }

    // An answer that never ends is given up, either when it grows past the size cap or when it
    // trickles in too slowly to finish by the deadline; either way nothing is announced.
    void endlessAnswerIsGivenUp_data()
    {
        QTest::addColumn<int>("pauseMs");
        QTest::addColumn<qint64>("pieceBytes");
        QTest::addColumn<int>("deadlineMs");
        QTest::addColumn<QString>("logLine");
        QTest::newRow("fast flood stops at the size cap")
            << 0 << qint64(16 * 1024) << 600000
            << QStringLiteral("version file larger than %1 bytes, ignored")
                   .arg(BasicUpdater::maximumFileSize);
        QTest::newRow("slow trickle stops at the deadline")
            << 100 << qint64(16) << 1500
            << QStringLiteral("version file not complete after 1500 ms, ignored");
    }

    void endlessAnswerIsGivenUp()
    {
        QFETCH(int, pauseMs);
        QFETCH(qint64, pieceBytes);
        QFETCH(int, deadlineMs);
        QFETCH(QString, logLine);
        ReferenceService service;
        QVERIFY2(service.isRunning(), qPrintable(service.errorString()));
        // Were it ever complete, this file would announce an update.
        QVERIFY(service.injectEndless(QStringLiteral("version"), pauseMs, pieceBytes,
                                      "1.0.99->http://127.0.0.1/get"));

        BasicUpdater updater;
        updater.setUpdateHost(service.hostAndPort());
        updater.setDeadline(deadlineMs);
        QSignalSpy available(&updater, &BasicUpdater::updateAvailable);
        QTest::ignoreMessage(QtDebugMsg, "error downloading version file");
        QTest::ignoreMessage(QtDebugMsg, qPrintable(logLine));
        QVERIFY(runCheck(updater));
        QCOMPARE(available.count(), 0);
    }
};

QTEST_GUILESS_MAIN(TestBasicUpdater)
#include "tst_basicupdater.moc"
