// SPDX-License-Identifier: GPL-3.0-or-later
// What may be deleted once an upload is on the service.
#include "UploadLedger.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

Q_DECLARE_METATYPE(UploadLedger::Origin)

class TestUploadLedger : public QObject
{
    Q_OBJECT

private slots:
    void cleanupFollowsOriginAndOptions_data()
    {
        QTest::addColumn<int>("kind"); // 0 capture, 1 given file, 2 shell file
        QTest::addColumn<bool>("deleteScreenshots");
        QTest::addColumn<bool>("deleteOtherFiles");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("screenshot, screenshots deleted") << 0 << true << false << true;
        QTest::newRow("screenshot, other files deleted only") << 0 << false << true << false;
        QTest::newRow("given file, other files deleted") << 1 << false << true << true;
        QTest::newRow("given file, screenshots deleted only") << 1 << true << false << false;
        QTest::newRow("office document, never") << 2 << true << true << false;
    }
    void cleanupFollowsOriginAndOptions()
    {
        QFETCH(int, kind);
        QFETCH(bool, deleteScreenshots);
        QFETCH(bool, deleteOtherFiles);
        QFETCH(bool, deleted);
        UploadLedger ledger;
        const QString path = QStringLiteral("/home/u/Desktop/a.png");
        if (kind == 0)
            ledger.addCapture(path);
        else if (kind == 1)
            ledger.addGivenFile(path);
        else
            ledger.addShellFile(path);
        const UploadLedger::Cleanup cleanup =
            ledger.complete(path, deleteScreenshots, deleteOtherFiles);
        QCOMPARE(cleanup.files, deleted ? QStringList{path} : QStringList());
        QVERIFY(cleanup.folders.isEmpty());
        // Reported once: a second completion of the same path deletes nothing.
        QCOMPARE(ledger.complete(path, true, true).files, QStringList());
    }

    void sameNameFromTwoFoldersEachDeletesItsOwn()
    {
        UploadLedger ledger;
        const QString first = QStringLiteral("/a/report.pdf");
        const QString second = QStringLiteral("/b/report.pdf");
        ledger.addGivenFile(first);
        ledger.addShellFile(second); // the same name, but a file never to be deleted
        QCOMPARE(ledger.complete(first, true, true).files, QStringList{first});
        QCOMPARE(ledger.complete(second, true, true).files, QStringList());
        QVERIFY(ledger.isEmpty());
    }

    void unknownUploadDeletesNothing()
    {
        UploadLedger ledger;
        ledger.addCapture(QStringLiteral("/d/shot.png"));
        const UploadLedger::Cleanup cleanup =
            ledger.complete(QStringLiteral("/elsewhere/shot.png"), true, true);
        QCOMPARE(cleanup.origin, UploadLedger::Origin::Unknown);
        QVERIFY(cleanup.files.isEmpty());
    }

    void archiveGoesWithTheSourcesNamedAtPackingTime()
    {
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("folder/sub"))));
        UploadLedger ledger;
        const QString archive = QStringLiteral("/tmp/x/Archive.zip");
        const QStringList sources{dir.filePath(QStringLiteral("one.txt")),
                                  dir.filePath(QStringLiteral("folder"))};
        ledger.addArchive(archive, sources);
        const UploadLedger::Cleanup cleanup = ledger.complete(archive, false, false);
        QCOMPARE(cleanup.origin, UploadLedger::Origin::Archive);
        QCOMPARE(cleanup.files, (QStringList{archive, sources.at(0)}));
        QCOMPARE(cleanup.folders, QStringList{sources.at(1)});

        // Sources not handed over (deletion off when it was packed): only the archive goes.
        ledger.addArchive(archive, {});
        QCOMPARE(ledger.complete(archive, true, true).files, QStringList{archive});
    }
};

QTEST_GUILESS_MAIN(TestUploadLedger)
#include "tst_uploadledger.moc"
