// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a user's files safely: whether a file is still the one that was read, opening only
// regular files and never waiting, and the entries a folder listing passes over.
#include "FileStamp.h"
#include "RegularFile.h"
#include "UndecodableNames.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Works on real files in temporary folders to check three helpers. FileStamp is taken before and
// after a change and compared; RegularFile opens paths of several kinds and hands back a stamp of
// what it opened; UndecodableNames lists entries whose names cannot be turned into text. The data
// rows name a change or a kind of path as a word, and the test body carries it out. Every test
// makes its own files, so the order of the tests does not matter.
class TestFileStamp : public QObject
{
    Q_OBJECT

private:
    static void write(const QString &path, const QByteArray &data,
                      QIODevice::OpenMode mode = QIODevice::WriteOnly)
    {
        // The file closes at the end of this function, so the data is written out before the
        // caller takes a stamp. A failing QVERIFY marks the test as failed but returns only from
        // here, and the caller goes on.
        QFile file(path);
        QVERIFY(file.open(mode));
        file.write(data);
    }

private slots:
    void aChangeOfAnyKindShows_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("same");
        QTest::newRow("left alone") << "none" << true;
        QTest::newRow("read again") << "read" << true;
        QTest::newRow("a line appended") << "append" << false;
        QTest::newRow("rewritten in place to the same size") << "rewrite" << false;
        QTest::newRow("replaced by another file of the same size and time") << "replace" << false;
        QTest::newRow("removed") << "remove" << false;
    }
    void aChangeOfAnyKindShows()
    {
        QFETCH(QString, change);
        QFETCH(bool, same);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("notes.txt"));
        write(path, "first line\n");
        const FileStamp before = FileStamp::of(path);
        QVERIFY(before.isValid());
        QCOMPARE(before.kind(), FileStamp::Kind::Regular);
        // "first line" is ten bytes and the newline makes eleven. The rewrite and the replacement
        // below keep to this size.
        QCOMPARE(before.size(), qint64(11));
        // Time stamps of some file systems are coarse: the change must be later to show by time.
        QTest::qWait(20);
        if (change == QLatin1String("read")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), QByteArray("first line\n"));
        } else if (change == QLatin1String("append")) {
            // Append leaves the first line in place, so the size grows from 11 to 18 bytes.
            write(path, "second\n", QIODevice::Append);
        } else if (change == QLatin1String("rewrite")) {
            // ReadWrite does not empty the file first, so the same file gets eleven other bytes
            // and neither its size nor its identity changes.
            write(path, "FIRST LINE\n", QIODevice::ReadWrite);
        } else if (change == QLatin1String("replace")) {
            const QString other = dir.filePath(QStringLiteral("other.txt"));
            write(other, "other line\n");
            // The modification time is copied to the other file, which is also eleven bytes long,
            // so size and that time cannot tell the two apart.
            const QDateTime modified = QFileInfo(path).lastModified();
            QFile file(other);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
            file.close();
            // The system's rename puts the new file over the existing one, which QFile::rename
            // refuses to do.
            QVERIFY(::rename(QFile::encodeName(other).constData(),
                             QFile::encodeName(path).constData()) == 0);
        } else if (change == QLatin1String("remove")) {
            QVERIFY(QFile::remove(path));
        }
        QCOMPARE(FileStamp::of(path) == before, same);
    }

    void aMissingFileIsNeverTheSame()
    {
        // An invalid stamp equals nothing, not even another invalid one. A file missing at both
        // looks is therefore never taken for unchanged.
        const FileStamp missing = FileStamp::of(QStringLiteral("/no/such/file"));
        QVERIFY(!missing.isValid());
        QVERIFY(missing != FileStamp::of(QStringLiteral("/no/such/file")));
        QVERIFY(FileStamp() != FileStamp());
    }

    void onlyRegularFilesOpenAndNothingWaits_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("opens");
        QTest::newRow("a regular file") << "file" << true;
        QTest::newRow("a link to a regular file") << "link" << true;
        QTest::newRow("a FIFO without a writer") << "fifo" << false;
        QTest::newRow("a link to a FIFO") << "fifo link" << false;
        QTest::newRow("a character device") << "device" << false;
        QTest::newRow("a folder") << "folder" << false;
        QTest::newRow("nothing there") << "missing" << false;
    }
    void onlyRegularFilesOpenAndNothingWaits()
    {
        QFETCH(QString, kind);
        QFETCH(bool, opens);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("file.txt"));
        write(file, "content");
        // Opening a FIFO for reading normally blocks until some process opens it for writing, and
        // nobody does here.
        const QString fifo = dir.filePath(QStringLiteral("pipe"));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QString path = dir.filePath(QStringLiteral("missing"));
        // The link rows set the path inside the call, so it is the link that gets opened and not
        // its target. A word without a branch keeps the missing path.
        if (kind == QLatin1String("file"))
            path = file;
        else if (kind == QLatin1String("link"))
            QVERIFY(QFile::link(file, path = dir.filePath(QStringLiteral("link"))));
        else if (kind == QLatin1String("fifo"))
            path = fifo;
        else if (kind == QLatin1String("fifo link"))
            QVERIFY(QFile::link(fifo, path = dir.filePath(QStringLiteral("link"))));
        else if (kind == QLatin1String("device"))
            path = QStringLiteral("/dev/zero");
        else if (kind == QLatin1String("folder"))
            path = dir.path();

        QFile opened;
        FileStamp stamp;
        QString error;
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(RegularFile::openForReading(opened, path, &stamp, &error), opens);
        // Refusing is not enough: the answer must also come without waiting for a writer.
        QVERIFY(clock.elapsed() < 2000);
        QCOMPARE(opened.isOpen(), opens);
        if (opens) {
            QCOMPARE(opened.readAll(), QByteArray("content"));
            // The stamp is compared with the target file in the link row too, so it has to
            // describe the file the link leads to.
            QVERIFY(stamp == FileStamp::of(file));
        } else {
            QVERIFY(!error.isEmpty());
        }
    }

    void namesTheListingCannotSpellAreFound()
    {
        QTemporaryDir dir;
        write(dir.filePath(QStringLiteral("plain.txt")), "plain");
        write(dir.filePath(QStringLiteral("caf\u00e9 in UTF-8.txt")), "fine");
        // Built from bytes, because 0xE9 is é in Latin-1 but no valid UTF-8 when a dot follows it,
        // and a QString could not carry it to the disk unchanged.
        const QByteArray latin1 = QFile::encodeName(dir.path()) + "/caf\xe9.txt";
        const int fd = ::open(latin1.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        QVERIFY(fd >= 0);
        ::close(fd);
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("sub"))));

        const QStringList found = UndecodableNames::in(dir.path());
        // The plain name, the correct UTF-8 name and the folder are all passed over, leaving just
        // the one entry.
        QCOMPARE(found.size(), 1);
        // Only the ends of the name are compared, as the byte between them has no faithful
        // spelling in text.
        QVERIFY2(found.first().startsWith(dir.path() + QStringLiteral("/caf")),
                 qPrintable(found.first()));
        QVERIFY(found.first().endsWith(QLatin1String(".txt")));
        // An empty folder and one that does not exist both give an empty list.
        QVERIFY(UndecodableNames::in(dir.filePath(QStringLiteral("sub"))).isEmpty());
        QVERIFY(UndecodableNames::in(dir.filePath(QStringLiteral("missing"))).isEmpty());
        // The toolkit cannot remove it by name: the test does, by its bytes.
        QCOMPARE(::unlink(latin1.constData()), 0);
    }
};

QTEST_GUILESS_MAIN(TestFileStamp)
#include "tst_filestamp.moc"
