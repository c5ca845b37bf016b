// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZipHelper.h"
#include "ZipReader.h"
#include "ZipTools.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Packs real files and folders with ZipHelper and checks what it reports and what ends up in the
// archive. A test builds its inputs with make(), attaches a spy to the compressed signal, calls
// compress() and waits for the signal before it reads any result. The work runs on a worker
// thread, so the results are only meaningful after that signal or once the helper is destroyed.
// All paths lie in a temporary folder that init() renews, with the archive in "out", away from the
// inputs.
class tst_ZipHelper : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void inputsBecomeTheDocumentedEntries_data();
    void inputsBecomeTheDocumentedEntries();
    void compressedArrivesOnTheHelpersThread();
    void archiveThatCannotBeWrittenIsStillReported();
    void destroyingWhileRunningWaitsForTheWorker();
    void packedFilesAreRecordedAsTheyWereBeforeReading();

private:
    QString make(const QString &relative, const QByteArray &data = QByteArray());
    QString archive() const { return dir->filePath("out/Archive.zip"); }
    QScopedPointer<QTemporaryDir> dir;
};

// Qt Test calls this before every test function and every data row. Resetting the pointer deletes
// the previous folder with its contents, so rows cannot see each other's files.
void tst_ZipHelper::init()
{
    dir.reset(new QTemporaryDir);
    QVERIFY(dir->isValid());
    QVERIFY(QDir().mkpath(dir->filePath("out")));
}

// A trailing slash asks for a folder, and data is then ignored. The path comes back without the
// slash: "Empty/" gives ".../Empty". For a file the parent folders are made first.
QString tst_ZipHelper::make(const QString &relative, const QByteArray &data)
{
    const QString path = dir->filePath(relative);
    if (relative.endsWith('/')) {
        QDir().mkpath(path);
        return path.chopped(1);
    }
    QDir().mkpath(QFileInfo(path).path());
    ZipTools::writeAll(path, data);
    return path;
}

void tst_ZipHelper::inputsBecomeTheDocumentedEntries_data()
{
    QTest::addColumn<QString>("layout");
    // "name:method" (0 stored, 8 deflated; folders "name/:0"), in any order.
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<int>("skipped");

    QTest::newRow("two files in different folders")
        << "two files" << QStringList{"a.txt:0", "b.png:0"} << 0;
    // Entries carry the bare file name, and equal names are neither merged nor renamed: both files
    // are in the archive under one name.
    QTest::newRow("the same file name in two folders")
        << "same name" << QStringList{"same.txt:8", "same.txt:8"} << 0;
    // The given folder gets no entry of its own; "Shots" shows only as the prefix of what lies
    // below it.
    QTest::newRow("a folder with a sub-folder")
        << "folder" << QStringList{"Shots/2011/:0", "Shots/2011/x.png:0"} << 0;
    QTest::newRow("an empty folder alone") << "empty folder" << QStringList{} << 0;
    // A path that does not exist is left out without being counted, unlike the unreadable file in
    // the next row, so this run still succeeds.
    QTest::newRow("a missing path among files") << "missing" << QStringList{"a.txt:0"} << 0;
    QTest::newRow("an unreadable file among files") << "unreadable" << QStringList{"a.txt:0"} << 1;
    // Opening a FIFO for reading would wait for a writer for ever.
    QTest::newRow("a FIFO given as a file") << "fifo" << QStringList{} << 1;
    QTest::newRow("a folder with a FIFO and a name that is not UTF-8")
        << "odd folder" << QStringList{"box/ok.txt:0"} << 2;
}

void tst_ZipHelper::inputsBecomeTheDocumentedEntries()
{
    QFETCH(QString, layout);
    QFETCH(QStringList, entries);
    QFETCH(int, skipped);

    QStringList inputs;
    if (layout == "two files") {
        inputs << make("one/a.txt", "ten bytes!")
               << make("two/b.png", ZipTools::sample(40000, true));
    } else if (layout == "same name") {
        inputs << make("one/same.txt", ZipTools::sample(100))
               << make("two/same.txt", ZipTools::sample(100, false, 2));
    } else if (layout == "folder") {
        make("Shots/2011/x.png", ZipTools::sample(40000, true));
        inputs << dir->filePath("Shots");
    } else if (layout == "empty folder") {
        inputs << make("Empty/");
    } else if (layout == "missing") {
        inputs << dir->filePath("nowhere.txt") << make("a.txt", "ten bytes!");
    } else if (layout == "unreadable") {
        // Permission bits do not stop the superuser, so the file would be packed and the expected
        // skip would not happen.
        if (::geteuid() == 0)
            QSKIP("the superuser can read any file");
        const QString locked = make("locked.txt", "secret");
        QFile::setPermissions(locked, QFileDevice::Permissions());
        inputs << locked << make("a.txt", "ten bytes!");
    } else if (layout == "fifo") {
        inputs << dir->filePath("pipe");
        QCOMPARE(::mkfifo(QFile::encodeName(inputs.first()).constData(), 0600), 0);
    } else if (layout == "odd folder") {
        make("box/ok.txt", "fine");
        QCOMPARE(::mkfifo(QFile::encodeName(dir->filePath("box/pipe")).constData(), 0600), 0);
        // The byte 0xE9 followed by a dot is not valid UTF-8, so a QString cannot carry this name.
        // It is joined as raw bytes and the file is made with POSIX calls.
        const QByteArray latin1 = QFile::encodeName(dir->filePath("box/")) + "caf\xe9.txt";
        const int fd = ::open(latin1.constData(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, "latin-1 name", 12), ssize_t(12));
        ::close(fd);
        inputs << dir->filePath("box");
    }

    ZipHelper helper(archive());
    // Attached before compress() so that the signal cannot be missed.
    QSignalSpy spy(&helper, &ZipHelper::compressed);
    helper.compress(inputs);
    QCOMPARE(helper.sources(), inputs);
    // wait() runs the event loop, through which the worker's result reaches this thread, and gives
    // up after 60 seconds.
    QVERIFY(spy.wait(60000));
    QCOMPARE(spy.first().first().toString(), archive());
    QCOMPARE(helper.skippedFiles().size(), skipped);
    // One skipped file is enough to make succeeded() false, while archiveComplete() stays true.
    QCOMPARE(helper.succeeded(), skipped == 0);
    QVERIFY(helper.archiveComplete()); // what was left out is listed, the rest is whole
    if (layout == "odd folder")        // the toolkit cannot remove a name it cannot spell
        ::unlink((QFile::encodeName(dir->filePath("box/")) + "caf\xe9.txt").constData());

    bool ok = false;
    const QJsonArray list = ZipTools::pythonList(archive(), &ok);
    QVERIFY(ok);
    QStringList found;
    for (const auto &value : list) {
        const QJsonObject entry = value.toObject();
        found << QString("%1:%2")
                     .arg(entry.value("name").toString())
                     .arg(entry.value("method").toInt());
    }
    // The order of entries is left open, so both lists are sorted. Lists rather than sets keep a
    // name that occurs twice.
    found.sort();
    entries.sort();
    QCOMPARE(found, entries);
    // unzip reports an archive without entries as a problem, so the empty ones are only listed by
    // Python.
    if (!entries.isEmpty())
        QVERIFY(ZipTools::unzipTest(archive()));
}

void tst_ZipHelper::compressedArrivesOnTheHelpersThread()
{
    const QString file = make("a.txt", ZipTools::sample(5000));
    ZipHelper helper(archive());
    QThread *reportedOn = nullptr;
    connect(&helper, &ZipHelper::compressed, this,
            [&reportedOn] { reportedOn = QThread::currentThread(); });
    QSignalSpy spy(&helper, &ZipHelper::compressed);
    helper.compress(file);
    QVERIFY(spy.wait(60000));
    QCOMPARE(reportedOn, thread());
    QVERIFY(helper.succeeded());
    ZipReader reader(archive());
    QCOMPARE(reader.fileData("a.txt"), ZipTools::sample(5000));
}

// The archive's parent folder is missing, so nothing can be created. The signal must still come,
// or a caller would wait for ever; here archiveComplete() is false as well, which tells this case
// from a run with skipped files.
void tst_ZipHelper::archiveThatCannotBeWrittenIsStillReported()
{
    const QString target = dir->filePath("no-such-folder/Archive.zip");
    ZipHelper helper(target);
    QSignalSpy spy(&helper, &ZipHelper::compressed);
    helper.compress(make("a.txt", "ten bytes!"));
    QVERIFY(spy.wait(60000));
    QCOMPARE(spy.first().first().toString(), target);
    QVERIFY(!helper.succeeded());
    QVERIFY(!helper.archiveComplete());
    QVERIFY(!QFile::exists(target));
}

void tst_ZipHelper::destroyingWhileRunningWaitsForTheWorker()
{
    QStringList inputs;
    // Twenty files of 1 MiB that hardly compress keep the worker busy well past the return of
    // compress().
    for (int i = 0; i < 20; ++i)
        inputs << make(QString("many/f%1.bin").arg(i), ZipTools::sample(1 << 20, true, quint32(i)));
    {
        // The helper lives only in this block, so its destructor runs straight after the start and
        // has to wait for the worker.
        ZipHelper helper(archive());
        helper.compress(dir->filePath("many"));
    }
    // The worker stopped between entries and closed a valid archive.
    ZipReader reader(archive());
    QCOMPARE(reader.status(), ZipReader::NoError);
    // How far the worker gets depends on timing, so any count up to all 20 files is accepted.
    QVERIFY(reader.count() < 21);
}

void tst_ZipHelper::packedFilesAreRecordedAsTheyWereBeforeReading()
{
    const QString single = make("single.txt", "alone");
    make("Trip/day1/a.jpg", ZipTools::sample(3000, true));
    make("Trip/b.jpg", ZipTools::sample(100));
    ZipHelper helper(archive());
    QSignalSpy spy(&helper, &ZipHelper::compressed);
    helper.compress(QStringList{single, dir->filePath("Trip")});
    QVERIFY(spy.wait(60000));
    QVERIFY(helper.succeeded());
    QCOMPARE(helper.entryCount(), 4); // single.txt, Trip/day1/, Trip/day1/a.jpg, Trip/b.jpg

    QStringList paths;
    for (const ZipThread::PackedFile &file : helper.packedFiles()) {
        paths << file.path;
        QVERIFY(!file.link);
        // Nothing has touched the files since, so the recorded stamp equals a fresh one.
        QVERIFY(file.stamp == FileStamp::of(file.path));
    }
    // Sorting puts capitals first, which is why "Trip/..." stands before "single.txt" in the
    // expected list.
    paths.sort();
    QCOMPARE(paths,
             (QStringList{dir->filePath("Trip/b.jpg"), dir->filePath("Trip/day1/a.jpg"), single}));
    // Both folders are recorded, the given one first, although "Trip" has no entry in the archive.
    QCOMPARE(helper.packedFolders(),
             (QStringList{dir->filePath("Trip"), dir->filePath("Trip/day1")}));

    // A change after reading shows against what was recorded.
    QFile file(single);
    QVERIFY(file.open(QIODevice::Append));
    file.write("\nand more");
    // Closing flushes the text to disk before the new stamp is taken. The file grows from 5 to 14
    // bytes, so it differs in size and not only in time.
    file.close();
    for (const ZipThread::PackedFile &packed : helper.packedFiles())
        if (packed.path == single)
            QVERIFY(packed.stamp != FileStamp::of(single));
}

// spy.wait() needs the event loop of the application object that this macro creates.
QTEST_GUILESS_MAIN(tst_ZipHelper)
#include "tst_ziphelper.moc"
