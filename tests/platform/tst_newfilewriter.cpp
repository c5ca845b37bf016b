// SPDX-License-Identifier: GPL-3.0-or-later
// A new file is written whole under a name no file had, or not at all.
#include "NewFileWriter.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

// Exercises writing a new file through a callback that fills the device, and looks at the folder
// afterwards as well as at the result. A taken name must lead to the next numbered one, and a
// failed write must leave no partial or temporary file. The folder listings are what prove the
// second point, so the helper lists hidden entries too. Tests use a temporary folder of their own,
// and the cases that depend on user rights skip themselves where they cannot work.
class TestNewFileWriter : public QObject
{
    Q_OBJECT

private:
    // A file that cannot be opened reads as empty, so comparisons should expect some content to
    // tell the two apart.
    static QByteArray read(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // QVERIFY returns from this helper only: a failed open marks the test as failed, but the
    // caller carries on. The file is closed, and its data flushed, when the helper returns.
    static void write(const QString &path, const QByteArray &data)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(data);
    }
    // The callback keeps its own copy of the data, and reports success only if the device took
    // every byte, so a short write counts as failure.
    static NewFileWriter::Content bytes(const QByteArray &data)
    {
        return [data](QIODevice &device) { return device.write(data) == data.size(); };
    }
    // Every entry of `folder`, hidden ones included.
    static QStringList entries(const QString &folder)
    {
        // QDir::System is needed for dangling links, which Qt would otherwise leave out, and one
        // test counts them.
        return QDir(folder).entryList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }

private slots:
    void numberedNamesKeepTheSuffix_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("second");
        // Only the text after the last dot is the suffix. The dots in 9.05.07 belong to the name,
        // so the number goes right before .png.
        QTest::newRow("dated capture") << "/d/Screen shot 2026-12-15 at 9.05.07 AM.png"
                                       << "/d/Screen shot 2026-12-15 at 9.05.07 AM-1.png";
        QTest::newRow("name typed in the editor") << "/home/u/Desktop/report.png"
                                                  << "/home/u/Desktop/report-1.png";
        QTest::newRow("no suffix") << "/d/notes"
                                   << "/d/notes-1";
        // A leading dot marks a hidden file and does not start a suffix; otherwise the result
        // would be -1.profile.
        QTest::newRow("hidden file without suffix") << "/d/.profile"
                                                    << "/d/.profile-1";
    }
    void numberedNamesKeepTheSuffix()
    {
        QFETCH(QString, path);
        QFETCH(QString, second);
        QCOMPARE(NewFileWriter::numbered(path, 1), second);
    }

    void aFreeNameIsWrittenAsAsked()
    {
        QTemporaryDir dir;
        // The folder does not exist yet, so the writer has to create it.
        const QString path = dir.filePath(QStringLiteral("new folder/shot.png"));
        const NewFileWriter::Result result = NewFileWriter::write(path, bytes("picture"));
        QVERIFY2(result.ok(), qPrintable(result.error));
        QCOMPARE(result.path, path);
        QCOMPARE(read(path), QByteArray("picture"));
        // The listing shows that no temporary file stays beside the finished one.
        QCOMPARE(entries(dir.filePath(QStringLiteral("new folder"))), QStringList{"shot.png"});
        // Permissions as for any new file of the user, not those of a private temporary file.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        // 040 is the group's read bit. With a umask of 022 it is not masked, so the group must be
        // able to read the file; with 077 it is masked and must not be.
        QCOMPARE(int(QFileInfo(path).permissions() & QFileDevice::ReadGroup),
                 (mask & 040) ? 0 : int(QFileDevice::ReadGroup));
    }

    void anExistingFileKeepsItsPlaceAndContent_data()
    {
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QString>("written");
        QTest::newRow("the wanted name is taken") << QStringList{"report.png"} << "report-1.png";
        QTest::newRow("the first alternatives are taken too")
            << QStringList{"report.png", "report-1.png", "report-2.png"} << "report-3.png";
        // An existence check that follows links calls this name free, because the target is
        // missing. The link still occupies the name.
        QTest::newRow("a dangling link holds the name")
            << QStringList{"link:report.png"} << "report-1.png";
    }
    void anExistingFileKeepsItsPlaceAndContent()
    {
        QFETCH(QStringList, taken);
        QFETCH(QString, written);
        QTemporaryDir dir;
        for (const QString &name : taken) {
            // The prefix tells the test to plant a link in place of a file; mid(5) cuts off its
            // five characters.
            if (name.startsWith(QLatin1String("link:")))
                QVERIFY(QFile::link(dir.filePath(QStringLiteral("nowhere")),
                                    dir.filePath(name.mid(5))));
            else
                write(dir.filePath(name), "the user's own " + name.toUtf8());
        }
        const NewFileWriter::Result result =
            NewFileWriter::write(dir.filePath(QStringLiteral("report.png")), bytes("capture"));
        QVERIFY2(result.ok(), qPrintable(result.error));
        QCOMPARE(result.path, dir.filePath(written));
        QCOMPARE(read(result.path), QByteArray("capture"));
        for (const QString &name : taken)
            if (!name.startsWith(QLatin1String("link:")))
                QCOMPARE(read(dir.filePath(name)), "the user's own " + name.toUtf8());
        // Writing through the link would have created its target.
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("nowhere"))));
        // Exactly one entry is added: the entries already there are neither replaced nor removed,
        // and nothing temporary stays.
        QCOMPARE(entries(dir.path()).size(), taken.size() + 1);
    }

    void contentThatFailsLeavesNothing()
    {
        QTemporaryDir dir;
        // The callback writes some bytes before it gives up, so there is partial content to clear
        // away.
        const NewFileWriter::Result result =
            NewFileWriter::write(dir.filePath(QStringLiteral("shot.gif")), [](QIODevice &device) {
                device.write("half of it");
                return false;
            });
        QVERIFY(!result.ok());
        QVERIFY(!result.error.isEmpty());
        QCOMPARE(entries(dir.path()), QStringList());
    }

    void aFolderWithoutWritePermissionIsReported()
    {
        // Permission bits do not stop root, so the write would succeed and the test would fail for
        // no reason.
        if (::geteuid() == 0)
            QSKIP("the superuser may write anywhere");
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("locked"));
        QVERIFY(QDir().mkpath(folder));
        // The owner may still list and enter the folder, which the check of its entries needs, but
        // may not create anything in it.
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        const NewFileWriter::Result result =
            NewFileWriter::write(folder + QStringLiteral("/shot.png"), bytes("picture"));
        QVERIFY(!result.ok());
        QVERIFY(!result.error.isEmpty());
        QCOMPARE(entries(folder), QStringList());
    }

    // A full disk: the write stops part way and nothing of it stays.
    void aFullDiskLeavesNothingBehind()
    {
        QTemporaryDir dir;
        const QString mount = dir.filePath(QStringLiteral("small"));
        QVERIFY(QDir().mkpath(mount));
        // A tmpfs of 64 KiB stands in for the full disk. Mounting usually needs root, and a mount
        // command that fails or cannot be started skips the test.
        if (QProcess::execute(QStringLiteral("mount"),
                              {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                               QStringLiteral("size=64k"), QStringLiteral("tmpfs"), mount}) != 0)
            QSKIP("mounting a small file system is not permitted here");
        // Declared after the temporary folder, so it runs first on leaving: the file system is
        // unmounted before the folder below it is deleted, even when a check fails midway.
        const auto unmount =
            qScopeGuard([&] { QProcess::execute(QStringLiteral("umount"), {mount}); });
        write(mount + QStringLiteral("/before.txt"), "kept");
        // 256 KiB is four times what the file system holds, so the write is certain to run out of
        // room.
        const QByteArray big(256 * 1024, 'x');
        const NewFileWriter::Result result =
            NewFileWriter::write(mount + QStringLiteral("/shot.png"), bytes(big));
        QVERIFY(!result.ok());
        // The reason has to reach the user: the system's text for a full disk is "No space left on
        // device".
        QVERIFY2(result.error.contains(QLatin1String("space"), Qt::CaseInsensitive),
                 qPrintable(result.error));
        QCOMPARE(entries(mount), QStringList{"before.txt"});
        // The space is back: a small file fits again.
        QVERIFY(NewFileWriter::write(mount + QStringLiteral("/small.png"), bytes("fits")).ok());
    }
};

QTEST_GUILESS_MAIN(TestNewFileWriter)
#include "tst_newfilewriter.moc"
