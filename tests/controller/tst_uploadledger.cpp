// SPDX-License-Identifier: GPL-3.0-or-later
// What may be deleted once an upload is on the service.
#include "UploadLedger.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

// Checks what UploadLedger offers for deletion once an upload completes, and what SourceSnapshot
// then removes from disk. A path is recorded with its origin by one of the add calls, and
// complete() turns that record and the two delete options into a Cleanup, using the record up. The
// slots that only ask for names use fixed paths, while those about stamps and removal work on real
// files in a temporary folder. There the order matters: record first, change the files afterwards,
// then ask or remove.
Q_DECLARE_METATYPE(UploadLedger::Origin)

class TestUploadLedger : public QObject
{
    Q_OBJECT

private slots:
    // Each option is also tried alone against the other kind of file, so that mixing up the two
    // would fail. The last row turns both on and still expects nothing to go.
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
    // The kind picks the add call, and the origin recorded by it decides which option complete()
    // heeds: the first for captures, the second for given files, neither for shell files.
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
        // Sources belong to archives only, so a single file never brings any along.
        QVERIFY(cleanup.sources.isEmpty());
        // Reported once: a second completion of the same path deletes nothing.
        QCOMPARE(ledger.complete(path, true, true).files, QStringList());
    }

    // Records are kept by full path. If the bare name were the key, the second add would touch the
    // first record, and one file would be handled by the other's rule.
    void sameNameFromTwoFoldersEachDeletesItsOwn()
    {
        UploadLedger ledger;
        const QString first = QStringLiteral("/a/report.pdf");
        const QString second = QStringLiteral("/b/report.pdf");
        ledger.addGivenFile(first);
        ledger.addShellFile(second); // the same name, but a file never to be deleted
        QCOMPARE(ledger.complete(first, true, true).files, QStringList{first});
        QCOMPARE(ledger.complete(second, true, true).files, QStringList());
        // Completing uses up the record even when nothing may be deleted, as for the second file
        // here.
        QVERIFY(ledger.isEmpty());
    }

    // The name matches a recorded capture but the folder does not, and that must not be enough to
    // delete anything, even with both options on.
    void unknownUploadDeletesNothing()
    {
        UploadLedger ledger;
        ledger.addCapture(QStringLiteral("/d/shot.png"));
        const UploadLedger::Cleanup cleanup =
            ledger.complete(QStringLiteral("/elsewhere/shot.png"), true, true);
        QCOMPARE(cleanup.origin, UploadLedger::Origin::Unknown);
        QVERIFY(cleanup.files.isEmpty());
    }

    // The snapshot lists a folder's content when it is taken, and the ledger hands that same list
    // back on completion instead of looking at the disk anew.
    void archiveGoesWithTheSourcesRecordedAtPackingTime()
    {
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("folder/sub"))));
        writeFile(dir.filePath(QStringLiteral("one.txt")));
        writeFile(dir.filePath(QStringLiteral("folder/sub/two.txt")));
        UploadLedger ledger;
        const QString archive = QStringLiteral("/tmp/x/Archive.zip");
        const QStringList sources{dir.filePath(QStringLiteral("one.txt")),
                                  dir.filePath(QStringLiteral("folder"))};
        ledger.addArchive(archive, SourceSnapshot::take(sources));
        // Both options are off and the archive still goes, along with its sources: for an archive
        // the choice was made when the snapshot was or was not handed to addArchive.
        const UploadLedger::Cleanup cleanup = ledger.complete(archive, false, false);
        QCOMPARE(cleanup.origin, UploadLedger::Origin::Archive);
        QCOMPARE(cleanup.files, QStringList{archive});
        QCOMPARE(cleanup.sources.filePaths(),
                 (QStringList{sources.at(0), dir.filePath(QStringLiteral("folder/sub/two.txt"))}));
        // The inner folder comes before the one that contains it. A folder can only be removed
        // once it is empty, so removal has to work from the inside out.
        QCOMPARE(cleanup.sources.folderPaths(),
                 (QStringList{dir.filePath(QStringLiteral("folder/sub")), sources.at(1)}));

        // Sources not handed over (deletion off when it was packed): only the archive goes.
        ledger.addArchive(archive, {});
        // The reverse case: both options are on, but no sources were recorded, so none may be
        // named.
        const UploadLedger::Cleanup bare = ledger.complete(archive, true, true);
        QCOMPARE(bare.files, QStringList{archive});
        QVERIFY(bare.sources.isEmpty());
    }

    // The order of the calls is the point: the later addGivenFile must not replace the stricter
    // origin, or the "other files" option would delete a document that came from an office window.
    void aFileQueuedFromAnOfficeWindowStaysProtected()
    {
        UploadLedger ledger;
        const QString path = QStringLiteral("/home/u/Documents/report.odt");
        ledger.addShellFile(path);
        ledger.addGivenFile(path); // the same file dropped while it waits
        QCOMPARE(ledger.originOf(path), UploadLedger::Origin::ShellFile);
        QVERIFY(ledger.complete(path, true, true).files.isEmpty());
    }

    // Removing an archive's sources takes exactly what went into it.
    void onlyWhatWasPackedAndIsUnchangedGoes()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("photos"));
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/trip")));
        // A folder without files has to be recorded in its own right, as no file path would lead
        // to it.
        QVERIFY(QDir().mkpath(folder + QStringLiteral("/empty")));
        writeFile(folder + QStringLiteral("/a.jpg"));
        writeFile(folder + QStringLiteral("/trip/b.jpg"));
        writeFile(folder + QStringLiteral("/trip/changed.jpg"));
        // A hidden file has to be listed too; plain directory listings leave it out.
        writeFile(folder + QStringLiteral("/.hidden"));
        const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkpath(elsewhere));
        writeFile(elsewhere + QStringLiteral("/kept.txt"));
        // Links are packed as what they point to and removed as links, never followed.
        QVERIFY(QFile::link(elsewhere + QStringLiteral("/kept.txt"),
                            folder + QStringLiteral("/link.txt")));
        QVERIFY(QFile::link(elsewhere, folder + QStringLiteral("/linked-folder")));
        const QString single = dir.filePath(QStringLiteral("single.txt"));
        writeFile(single);

        const SourceSnapshot snapshot = SourceSnapshot::take({folder, single});
        // After packing: one file changes, one appears, one goes.
        QTest::qWait(20);
        // The new text is 12 bytes instead of 4 and is written after a pause, so both size and
        // time differ from the recorded stamp.
        writeFile(folder + QStringLiteral("/trip/changed.jpg"), "edited later");
        writeFile(folder + QStringLiteral("/trip/new.jpg"));
        // A recorded file that is already gone must be reported neither as failed nor as kept.
        QVERIFY(QFile::remove(folder + QStringLiteral("/a.jpg")));

        const SourceSnapshot::Removal removal = snapshot.remove();
        QVERIFY2(removal.failed.isEmpty(), qPrintable(removal.failed.join(',')));
        // Only the changed file is listed as kept. The new one was never recorded, so the removal
        // does not report it even though it stays.
        QCOMPARE(removal.kept, QStringList{folder + QStringLiteral("/trip/changed.jpg")});
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/.hidden")));
        // QFileInfo::exists follows links and would also be false for a dangling one. As the
        // target is shown to exist below, false here means that the link itself was removed.
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/link.txt")));
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/empty")));
        QVERIFY(!QFileInfo::exists(single));
        QVERIFY(QFileInfo::exists(folder + QStringLiteral("/trip/changed.jpg")));
        QVERIFY(QFileInfo::exists(folder + QStringLiteral("/trip/new.jpg")));
        QVERIFY(QFileInfo(folder + QStringLiteral("/linked-folder")).isSymLink());
        QVERIFY(QFileInfo::exists(elsewhere + QStringLiteral("/kept.txt")));
        // Folders that still hold something stay.
        QVERIFY(QFileInfo(folder + QStringLiteral("/trip")).isDir());
        QVERIFY(QFileInfo(folder).isDir());
    }

    // Deleting after an upload takes a file only while it is exactly what was handed over.
    void anOwnFileGoesOnlyWhileUnchanged_data()
    {
        QTest::addColumn<bool>("capture");
        // The plain literals in the rows turn into QString, because QTest's row operator converts
        // them.
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("goes");
        QTest::newRow("capture left alone") << true << "none" << true;
        QTest::newRow("capture replaced by the user's file of that name")
            << true << "replace" << false;
        QTest::newRow("given file left alone") << false << "none" << true;
        QTest::newRow("given file appended to during its upload") << false << "append" << false;
        QTest::newRow("given file replaced") << false << "replace" << false;
    }
    // The stamp is taken when the file is added, the change comes after it, and stillAsRecorded
    // compares the two at the end.
    void anOwnFileGoesOnlyWhileUnchanged()
    {
        QFETCH(bool, capture);
        QFETCH(QString, change);
        QFETCH(bool, goes);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("shot.png"));
        writeFile(path, "as uploaded");
        UploadLedger ledger;
        if (capture)
            ledger.addCapture(path);
        else
            ledger.addGivenFile(path);
        // The pause gives a rewritten file a later time. In the "replace" rows the content and
        // size are the same as before, so without it the two files could look alike.
        QTest::qWait(20);
        if (change == QLatin1String("append")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::Append));
            file.write(" and a line more");
        } else if (change == QLatin1String("replace")) {
            // Removing before writing makes it a new file under the old name, not the old one with
            // new content.
            QVERIFY(QFile::remove(path));
            writeFile(path, "as uploaded");
        }
        const UploadLedger::Cleanup cleanup = ledger.complete(path, true, true);
        // complete() names the path even if the file has changed. Whoever deletes must therefore
        // ask stillAsRecorded first; the list alone is not permission.
        QCOMPARE(cleanup.files, QStringList{path});
        QCOMPARE(cleanup.stillAsRecorded(path), goes);
    }

    // The stamps recorded while packing hold, not the files as they are once packing is over: a
    // file edited while another was still being packed stays.
    void aSourceEditedAfterItWasPackedStays()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("docs"));
        QVERIFY(QDir().mkpath(folder));
        const QString edited = folder + QStringLiteral("/edited.txt");
        const QString plain = folder + QStringLiteral("/plain.txt");
        writeFile(edited, "first paragraph");
        writeFile(plain, "untouched");
        // The snapshot is built step by step here, as packing does it: the folder first, then each
        // file with its stamp at that moment.
        SourceSnapshot packed;
        packed.addFolder(folder);
        packed.addFile(edited, FileStamp::of(edited), false);
        QTest::qWait(20);
        {
            // The inner block closes the file at its end, so the added text is on disk before the
            // next step.
            QFile file(edited);
            QVERIFY(file.open(QIODevice::Append));
            file.write("\nsecond paragraph");
        }
        packed.addFile(plain, FileStamp::of(plain), false);

        const SourceSnapshot::Removal removal = packed.remove();
        QCOMPARE(removal.kept, QStringList{edited});
        QCOMPARE(removal.removed, QStringList{plain});
        QVERIFY(QFileInfo::exists(edited));
        // The folder was recorded for removal too, but it still holds the edited file and so has
        // to stay.
        QVERIFY(QFileInfo(folder).isDir());
    }

private:
    // Creates the file or empties an existing one; its folder must exist already. A failed QVERIFY
    // leaves only this helper, so the test is marked as failed but its remaining lines still run.
    static void writeFile(const QString &path, const QByteArray &data = "data")
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(data);
    }
};

// A core application without a GUI is enough; the waits in the tests run its event loop.
QTEST_GUILESS_MAIN(TestUploadLedger)
#include "tst_uploadledger.moc"
