// SPDX-License-Identifier: GPL-3.0-or-later
#include "FailingDevice.h"
#include "WarningCollector.h"
#include "ZipFormat.h"
#include "ZipReader.h"
#include "ZipTools.h"
#include "ZipWriter.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>
#include <ctime>

#include <zlib.h>

using namespace ZipFormat;

// Writes archives with ZipWriter into a temporary folder and judges the results by other means:
// raw header bytes, the unzip tool, a Python script and ZipReader. A typical test fills a writer
// inside its own block, so that the archive is finished by close() or by the destructor before
// anything reads it. QtTest calls init() before each test function and each data row, which gives
// every run an empty folder and a cleared warning list. The time zone is set once, ahead of all
// tests, because the header test compares local times.
Q_DECLARE_METATYPE(ZipWriter::CompressionPolicy)

class tst_ZipWriter : public QObject
{
    Q_OBJECT

private slots:
    // QtTest finds these private slots by name: initTestCase() runs once at the start, init()
    // before every test function and again before every data row.
    void initTestCase();
    void init();

    // The _data suffix ties a table to the test of the same name, so the two must be renamed
    // together.
    void contentsAreStoredOrDeflatedByPolicy_data();
    void contentsAreStoredOrDeflatedByPolicy();
    void headersCarryTheDocumentedValues();
    void unixModesGoIntoTheExternalAttributes_data();
    void unixModesGoIntoTheExternalAttributes();
    void archivesPassUnzipAndReadBackInPython();
    void foldersOfTheDefaultsUnpackIntoFoldersThatCanBeEntered();
    void nonAsciiNamesReadBackUnchanged();
    void tooLongNamesAreChoppedWithAWarning();
    void largeInputIsStreamedAndReadsBack();
    void entriesOfEverySizeKeepTheirOrder();
    void inputFailingMidwayLeavesNoEntry();
    void archiveThatCannotBeCreatedReportsOpenError();
    void emptyArchiveIsOnlyAnEndRecord();
    void moreThan65535EntriesUseZip64EndRecords();

private:
    // Only builds the path; nothing is created on disk until a writer opens it.
    QString archivePath(const QString &name) const { return dir->filePath(name); }
    // Owns the folder of the current run; deleting the object also removes the folder and the
    // archives in it.
    QScopedPointer<QTemporaryDir> dir;
};

void tst_ZipWriter::initTestCase()
{
    // Entry times are local time; a zone far from UTC tells them apart from UTC times.
    qputenv("TZ", "XST-7");
    // The C library takes up the changed TZ here. POSIX offsets count westwards, so XST-7 means
    // UTC+7, and a stamp taken in UTC would miss the expected range by seven hours.
    tzset();
}

void tst_ZipWriter::init()
{
    // Replacing the pointer deletes the previous folder, so data rows can reuse a name such as
    // a.zip without meeting the archive of the row before.
    dir.reset(new QTemporaryDir);
    // A failure here makes QtTest skip the test function, so no test runs without a usable folder.
    QVERIFY(dir->isValid());
    // The warnings are static and outlive a test; leftovers would upset the comparisons of the
    // whole list.
    WarningCollector::clear();
}

void tst_ZipWriter::contentsAreStoredOrDeflatedByPolicy_data()
{
    // A custom type can be a column only because it is declared as a metatype at the top of the
    // file.
    QTest::addColumn<ZipWriter::CompressionPolicy>("policy");
    QTest::addColumn<int>("size");
    // The method number as the ZIP format defines it: 0 is stored, 8 is deflated.
    QTest::addColumn<int>("method");

    QTest::newRow("empty contents are stored") << ZipWriter::AutoCompress << 0 << 0;
    // This row and the next pin both sides of the limit: 63 bytes stay as they are, 64 are the
    // first to be deflated.
    QTest::newRow("63 bytes are stored") << ZipWriter::AutoCompress << 63 << 0;
    QTest::newRow("64 bytes are deflated") << ZipWriter::AutoCompress << 64 << 8;
    QTest::newRow("40 KB are deflated") << ZipWriter::AutoCompress << 40000 << 8;
    // Size alone would call for deflate here; the expected 0 shows that automatic mode also falls
    // back to storing when compression gains nothing. The next row forces deflate on input of the
    // same kind.
    QTest::newRow("noise that does not shrink is stored") << ZipWriter::AutoCompress << -40000 << 0;
    QTest::newRow("always compress deflates noise") << ZipWriter::AlwaysCompress << -40000 << 8;
    QTest::newRow("never compress stores 40 KB") << ZipWriter::NeverCompress << 40000 << 0;
    QTest::newRow("always compress deflates 10 bytes") << ZipWriter::AlwaysCompress << 10 << 8;
}

void tst_ZipWriter::contentsAreStoredOrDeflatedByPolicy()
{
    QFETCH(ZipWriter::CompressionPolicy, policy);
    QFETCH(int, size);
    QFETCH(int, method);

    // A negative size asks for noise.
    const QByteArray data = ZipTools::sample(qAbs(size), size < 0);
    {
        ZipWriter writer(archivePath("a.zip"));
        writer.setCompressionPolicy(policy);
        writer.addFile("entry.bin", data);
        writer.close();
        QCOMPARE(writer.status(), ZipWriter::NoError);
    }
    QVERIFY(ZipTools::unzipTest(archivePath("a.zip")));
    bool ok = false;
    const QJsonObject entry =
        ZipTools::pythonEntry(ZipTools::pythonList(archivePath("a.zip"), &ok), "entry.bin");
    QVERIFY(ok);
    // Reading the data back cannot show which method was used, so the method is compared on its
    // own.
    QCOMPARE(entry.value("method").toInt(), method);
    QCOMPARE(ZipTools::pythonData(entry), data);
}

void tst_ZipWriter::headersCarryTheDocumentedValues()
{
    const QByteArray data = ZipTools::sample(5000);
    // Taken before and after the writing, these two times enclose the moment at which the entry is
    // stamped.
    const QDateTime before = QDateTime::currentDateTime();
    {
        ZipWriter writer(archivePath("h.zip"));
        // These flags are octal 0640 and come back below in the upper half of the external
        // attributes.
        writer.setCreationPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
        writer.addFile("doc.txt", data);
        writer.close();
    }
    const QDateTime after = QDateTime::currentDateTime();
    const QByteArray zip = ZipTools::readAll(archivePath("h.zip"));
    const char *local = zip.constData();

    QCOMPARE(readU32(local), 0x04034b50u);
    QCOMPARE(readU16(local + 4), quint16(20)); // version needed
    QCOMPARE(readU16(local + 6), quint16(0));  // flags
    QCOMPARE(readU16(local + 8), quint16(8));  // deflated
    // The checksum covers the uncompressed data, so it is computed from the input and not from the
    // bytes in the archive.
    const quint32 crc =
        quint32(crc32(0, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size())));
    QCOMPARE(readU32(local + 14), crc);
    // The compressed length depends on zlib, so it is read from the header instead of being fixed
    // here; the position of the central directory is derived from it.
    const quint32 compressed = readU32(local + 18);
    QCOMPARE(readU32(local + 22), quint32(data.size()));
    QCOMPARE(readU16(local + 26), quint16(7));
    QCOMPARE(readU16(local + 28), quint16(0)); // no extra field
    // The fixed part of a local header takes 30 bytes, and the name follows at once.
    QCOMPARE(zip.mid(30, 7), QByteArray("doc.txt"));

    // The moment of adding, local time, in MS-DOS form (two-second steps).
    const QDateTime stamp = fromDosDateTime(readU16(local + 12), readU16(local + 10));
    // MS-DOS time drops odd seconds and fractions, so the stamp may lie just before the start:
    // added at 12:00:05.3, it reads 12:00:04. Two seconds of slack allow for that.
    QVERIFY2(stamp >= before.addSecs(-2) && stamp <= after, qPrintable(stamp.toString()));

    // With no extra field and no data descriptor (flags are 0), the directory starts right behind
    // the data: 30 bytes of header, 7 of name, then the compressed bytes.
    const int central = 30 + 7 + int(compressed);
    const char *c = zip.constData() + central;
    QCOMPARE(readU32(c), 0x02014b50u);
    // The high byte 3 names UNIX as the host, which tells readers to look for a UNIX mode in the
    // external attributes.
    QCOMPARE(readU16(c + 4), quint16(0x0300)); // made by UNIX
    QCOMPARE(readU16(c + 6), quint16(20));
    QCOMPARE(readU16(c + 8), quint16(0));
    QCOMPARE(readU16(c + 10), quint16(8));
    // Time and date are neighbouring 16-bit fields, so one 32-bit read compares both.
    QCOMPARE(readU32(c + 12), readU32(local + 10)); // same time and date
    QCOMPARE(readU32(c + 16), crc);
    QCOMPARE(readU32(c + 20), compressed);
    QCOMPARE(readU32(c + 24), quint32(data.size()));
    QCOMPARE(readU16(c + 28), quint16(7));
    QCOMPARE(readU16(c + 30), quint16(0)); // extra
    QCOMPARE(readU16(c + 32), quint16(0)); // comment
    QCOMPARE(readU16(c + 34), quint16(0)); // disk
    QCOMPARE(readU16(c + 36), quint16(0)); // internal attributes
    // The upper 16 bits hold the UNIX mode, 0100000 for a regular file plus 0640; the lower 16
    // bits, meant for MS-DOS attributes, must be zero for this file.
    QCOMPARE(readU32(c + 38), quint32(0100640) << 16);
    QCOMPARE(readU32(c + 42), 0u); // offset of the local header

    // The end record is 22 bytes long without a comment, so it can be found by counting back from
    // the end of the file. The comment length is checked below.
    const char *end = zip.constData() + zip.size() - 22;
    QCOMPARE(readU32(end), 0x06054b50u);
    QCOMPARE(readU16(end + 4), quint16(0));
    QCOMPARE(readU16(end + 6), quint16(0));
    QCOMPARE(readU16(end + 8), quint16(1));
    QCOMPARE(readU16(end + 10), quint16(1));
    // The directory has a single record: 46 fixed bytes plus the 7 of the name.
    QCOMPARE(readU32(end + 12), quint32(46 + 7));
    QCOMPARE(readU32(end + 16), quint32(central));
    QCOMPARE(readU16(end + 20), quint16(0));
    // The parts must add up to the whole file, which rules out gaps between them and stray bytes
    // at the end.
    QCOMPARE(zip.size(), central + 46 + 7 + 22);
}

void tst_ZipWriter::unixModesGoIntoTheExternalAttributes_data()
{
    QTest::addColumn<bool>("directory");
    QTest::addColumn<int>("permissions");
    // The full mode with its type bits, in octal: 0100000 marks a regular file, 040000 a folder.
    QTest::addColumn<int>("mode");

    const auto owner = int(QFile::ReadOwner | QFile::WriteOwner);
    QTest::newRow("private file") << false << owner << 0100600;
    // Qt has separate flags for owner and user; either set must end up in the owner bits of the
    // mode.
    QTest::newRow("owner read from the user flag")
        << false << int(QFile::ReadUser | QFile::WriteUser) << 0100600;
    QTest::newRow("shared file") << false << int(owner | QFile::ReadGroup | QFile::ReadOther)
                                 << 0100644;
    QTest::newRow("executable file") << false
                                     << int(owner | QFile::ExeOwner | QFile::ReadGroup |
                                            QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther)
                                     << 0100755;
    QTest::newRow("group and other write bits")
        << false << int(owner | QFile::WriteGroup | QFile::WriteOther) << 0100622;
    QTest::newRow("read-only file") << false << int(QFile::ReadOwner) << 0100400;
    QTest::newRow("private folder") << true << int(owner | QFile::ExeOwner) << 040700;
    QTest::newRow("shared folder")
        << true << int(owner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup) << 040750;
    // A folder needs the search bit to be entered, so each class that may read also gets it: 0600
    // becomes 0700 here, and 0644 becomes 0755 in the next row. Files keep their bits unchanged.
    QTest::newRow("folder with read and write only can be entered") << true << owner << 040700;
    QTest::newRow("folder readable by all can be entered by all")
        << true << int(owner | QFile::ReadGroup | QFile::ReadOther) << 040755;
    // The added search bit follows the read bit alone, so 0200 stays 0200.
    QTest::newRow("write-only folder gets no search bit")
        << true << int(QFile::WriteOwner) << 040200;
}

void tst_ZipWriter::unixModesGoIntoTheExternalAttributes()
{
    QFETCH(bool, directory);
    QFETCH(int, permissions);
    QFETCH(int, mode);

    {
        // There is no close() in this block: the destructor has to complete the archive before the
        // list is read.
        ZipWriter writer(archivePath("m.zip"));
        writer.setCreationPermissions(QFile::Permissions(permissions));
        if (directory)
            writer.addDirectory("folder");
        else
            writer.addFile("file", QByteArray("contents"));
    }
    const QJsonArray list = ZipTools::pythonList(archivePath("m.zip"));
    QCOMPARE(list.size(), 1);
    const QJsonObject entry = list.first().toObject();
    // The folder was added without a slash; the writer appends the one that marks a folder in a
    // ZIP archive.
    QCOMPARE(entry.value("name").toString(), directory ? QString("folder/") : QString("file"));
    QCOMPARE(entry.value("is_dir").toBool(), directory);
    QCOMPARE(entry.value("host").toInt(), 3);
    QCOMPARE(entry.value("mode").toInt(), mode);
}

void tst_ZipWriter::archivesPassUnzipAndReadBackInPython()
{
    struct Expected
    {
        QString name;
        QByteArray data;
        int mode;
    };
    // A trailing slash marks a folder. The order matters: results are compared by index, and
    // notes.txt is picked as element 3 further down.
    const QVector<Expected> expected{
        {"Shots/", {}, 040755},
        {"Shots/2011/", {}, 040700},
        {"Shots/2011/x.png", ZipTools::sample(40000, true), 0100644},
        {"Shots/notes.txt", ZipTools::sample(3000), 0100600},
        {"Shots/empty", {}, 0100600},
        {"Shots/tiny", "ten bytes!", 0100755},
        {"top.txt", ZipTools::sample(200000), 0100444},
    };
    {
        ZipWriter writer(archivePath("r.zip"));
        for (const Expected &e : expected) {
            // The permissions apply to entries added afterwards, so they are set anew for each
            // one. The mask leaves only the permission bits, 040755 giving 0755; the type bits
            // must come from the choice between addDirectory and addFile.
            writer.setCreationPermissions(permissionsFromUnix(quint32(e.mode) & 0777));
            if (e.name.endsWith('/'))
                writer.addDirectory(e.name.chopped(1));
            else
                writer.addFile(e.name, e.data);
        }
        writer.close();
        QCOMPARE(writer.status(), ZipWriter::NoError);
    }
    QByteArray report;
    QVERIFY2(ZipTools::unzipTest(archivePath("r.zip"), &report), report.constData());

    bool ok = false;
    const QJsonArray list = ZipTools::pythonList(archivePath("r.zip"), &ok);
    QVERIFY(ok);
    // Compared before the loop, so that every index below exists in both lists.
    QCOMPARE(list.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        const QJsonObject entry = list.at(i).toObject();
        QCOMPARE(entry.value("name").toString(), expected[i].name);
        QCOMPARE(entry.value("is_dir").toBool(), expected[i].name.endsWith('/'));
        QCOMPARE(entry.value("mode").toInt(), expected[i].mode);
        QCOMPARE(entry.value("sha256").toString(), ZipTools::sha256(expected[i].data));
    }

    // Info-ZIP's unzip restores the same tree.
    const QString out = dir->filePath("unzipped");
    const auto unzip = ZipTools::run("unzip", {"-q", archivePath("r.zip"), "-d", out});
    QCOMPARE(unzip.exitCode, 0);
    QCOMPARE(ZipTools::readAll(out + "/Shots/notes.txt"), expected[3].data);
    QVERIFY(QFileInfo(out + "/Shots/2011").isDir());
}

// No permissions are set here, so the writer's defaults apply: 0600 for the file, with the owner's
// search bit added for folders, which gives 0700.
void tst_ZipWriter::foldersOfTheDefaultsUnpackIntoFoldersThatCanBeEntered()
{
    {
        ZipWriter writer(archivePath("d.zip"));
        writer.addDirectory("Shots");
        writer.addDirectory("Shots/2011");
        writer.addFile("Shots/2011/x.txt", QByteArray("inside"));
        writer.close();
        QCOMPARE(writer.status(), ZipWriter::NoError);
    }
    const QJsonArray list = ZipTools::pythonList(archivePath("d.zip"));
    QCOMPARE(list.size(), 3);
    QCOMPARE(list.at(0).toObject().value("mode").toInt(), 040700);
    QCOMPARE(list.at(1).toObject().value("mode").toInt(), 040700);
    QCOMPARE(list.at(2).toObject().value("mode").toInt(), 0100600);

    const QString out = dir->filePath("entered");
    const auto unzip = ZipTools::run("unzip", {"-q", archivePath("d.zip"), "-d", out});
    QCOMPARE(unzip.exitCode, 0);
    // The bits, not access(2): the superuser may enter any folder.
    for (const QString &folder : {out + "/Shots", out + "/Shots/2011"})
        QVERIFY2(QFileInfo(folder).permissions() & QFile::ExeOwner, qPrintable(folder));
    QCOMPARE(ZipTools::readAll(out + "/Shots/2011/x.txt"), QByteArray("inside"));
}

void tst_ZipWriter::nonAsciiNamesReadBackUnchanged()
{
    // The letters and signs take two or three bytes each in UTF-8, so a name handled as Latin-1,
    // or measured in characters instead of bytes, would not survive.
    const QString name = QString::fromUtf8("Снимки/übersicht 2011 – ☃.txt");
    {
        ZipWriter writer(archivePath("u.zip"));
        writer.addFile(name, QByteArray("snow"));
    }
    QVERIFY(ZipTools::unzipTest(archivePath("u.zip")));
    const QJsonArray list = ZipTools::pythonList(archivePath("u.zip"));
    QCOMPARE(ZipTools::pythonNames(list), QStringList{name});
    ZipReader reader(archivePath("u.zip"));
    QCOMPARE(reader.entryInfoAt(0).filePath, name);
    QCOMPARE(reader.fileData(name), QByteArray("snow"));
}

void tst_ZipWriter::tooLongNamesAreChoppedWithAWarning()
{
    WarningCollector warnings;
    // The name length is a 16-bit field, so 65535 bytes is the most it can hold. The letters are
    // plain ASCII, one byte each, so characters and bytes count alike and 4465 of the 70000 are
    // cut.
    const QString name(70000, QLatin1Char('n'));
    {
        ZipWriter writer(archivePath("long.zip"));
        writer.addFile(name, QByteArray("x"));
    }
    // The whole list is compared, so a second warning would fail the test as well.
    QCOMPARE(WarningCollector::warnings(),
             QStringList{"QZip: Filename too long, chopping it to 65535 characters"});
    ZipReader reader(archivePath("long.zip"));
    QCOMPARE(reader.count(), 1);
    QCOMPARE(reader.entryInfoAt(0).filePath, QString(65535, QLatin1Char('n')));
}

void tst_ZipWriter::largeInputIsStreamedAndReadsBack()
{
    // Larger than many pieces of the writer's buffer, mixing compressible and noisy stretches.
    const QString source = dir->filePath("big.bin");
    {
        // The file closes at the end of this block, which flushes it before the writer reads it.
        QFile file(source);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Eight pieces of 1 MiB, each with its own seed; numbers 0, 3 and 6 are noise, the others
        // compressible.
        for (quint32 i = 0; i < 8; ++i)
            file.write(ZipTools::sample(1 << 20, i % 3 == 0, i));
    }
    {
        ZipWriter writer(archivePath("big.zip"));
        QFile file(source);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(writer.addFile("big.bin", &file));
        // A further entry behind the big one shows that the writer carries on at the right place
        // after streaming.
        writer.addFile("after.txt", QByteArray("after the big one, more than sixty-four bytes of "
                                               "text to be deflated as well"));
        writer.close();
        QCOMPARE(writer.status(), ZipWriter::NoError);
    }
    QVERIFY(ZipTools::unzipTest(archivePath("big.zip")));
    const QJsonObject entry =
        ZipTools::pythonEntry(ZipTools::pythonList(archivePath("big.zip")), "big.bin");
    QCOMPARE(entry.value("size").toInt(), 8 << 20);
    const QByteArray original = ZipTools::readAll(source);
    QCOMPARE(entry.value("sha256").toString(), ZipTools::sha256(original));
}

void tst_ZipWriter::entriesOfEverySizeKeepTheirOrder()
{
    // Entries of one block and of many, empty ones, noise and text, a source without a size and
    // folders: compressed side by side, they must still come out in the order they went in.
    class Sequential : public QIODevice
    {
    public:
        explicit Sequential(const QByteArray &bytes) : bytes(bytes) {}
        // For a sequential device QIODevice::size() gives only the bytes available at the moment,
        // so the writer cannot learn the full length beforehand.
        bool isSequential() const override { return true; }

    protected:
        // Hands out at most what is left. Once all is read, n is 0 and the call returns 0 instead
        // of -1, so the end shows as an empty read and not as an error.
        qint64 readData(char *data, qint64 maxSize) override
        {
            const qint64 n = qMin(maxSize, qint64(bytes.size()) - at);
            std::memcpy(data, bytes.constData() + at, size_t(n));
            at += n;
            return n;
        }
        // QIODevice demands this function; the source is read-only, so any write is refused with
        // -1.
        qint64 writeData(const char *, qint64) override { return -1; }

    private:
        const QByteArray bytes;
        qint64 at = 0;
    };
    QStringList names;
    QList<QByteArray> contents;
    {
        ZipWriter writer(archivePath("order.zip"));
        for (int i = 0; i < 60; ++i) {
            const QString name = QString("%1/entry%2.bin").arg(i / 10).arg(i);
            QByteArray data;
            // Six kinds of input take turns. The index serves as seed, so entries of equal size
            // still differ, and contents swapped between two of them would show in the checksums.
            switch (i % 6) {
            case 0:
                data = ZipTools::sample(100 + i, false, quint32(i));
                break;
            case 1:
                data = ZipTools::sample(700 * 1024 + i, false, quint32(i));
                break;
            case 2:
                data = ZipTools::sample(300 * 1024, true, quint32(i));
                break;
            // The data stays empty, so entries without contents are mixed in among the large ones.
            case 3:
                break;
            case 4:
                data = ZipTools::sample(3 * 1024, true, quint32(i));
                break;
            default:
                // The indexes that get here are 5, 11, 17 and so on, for which i % 3 is 2, so each
                // entry has 768 KB. Noise (5, 17, 29, 41, 53) alternates with compressible data.
                data = ZipTools::sample(256 * 1024 * (1 + i % 3), i % 4 == 1, quint32(i));
            }
            // Seven and six share no factor, so the source without a size meets all six kinds of
            // input: 3 is empty, 10 is short noise, 24 has 124 bytes.
            if (i % 7 == 3) {
                // This source is gone after the branch while the writer works on, so addFile must
                // have read all of it by the time it returns.
                Sequential source(data);
                QVERIFY(source.open(QIODevice::ReadOnly));
                QVERIFY(writer.addFile(name, &source));
            } else {
                writer.addFile(name, data);
            }
            names << name;
            contents << data;
            // Folders follow entries 0, 13, 26, 39 and 52, which makes 65 entries. Their names are
            // noted with the slash that the writer adds.
            if (i % 13 == 0) {
                writer.addDirectory(QString("folder%1").arg(i));
                names << QString("folder%1/").arg(i);
                contents << QByteArray();
            }
        }
        writer.close();
        QCOMPARE(writer.status(), ZipWriter::NoError);
    }
    QVERIFY(ZipTools::unzipTest(archivePath("order.zip")));
    const QJsonArray list = ZipTools::pythonList(archivePath("order.zip"));
    QCOMPARE(ZipTools::pythonNames(list), names);
    for (int i = 0; i < names.size(); ++i) {
        const QJsonObject entry = ZipTools::pythonEntry(list, names.at(i));
        QCOMPARE(entry.value("size").toInt(), contents.at(i).size());
        QCOMPARE(entry.value("sha256").toString(), ZipTools::sha256(contents.at(i)));
    }
}

void tst_ZipWriter::inputFailingMidwayLeavesNoEntry()
{
    WarningCollector warnings;
    {
        ZipWriter writer(archivePath("f.zip"));
        writer.addFile("first.txt", ZipTools::sample(1000));
        FailingDevice failing(3 << 20, 1 << 20);
        QVERIFY(failing.open(QIODevice::ReadOnly));
        // The failure must show both in the return value and in the status, and it must not stop
        // the writer from taking last.txt afterwards.
        QVERIFY(!writer.addFile("broken.bin", &failing));
        QCOMPARE(writer.status(), ZipWriter::FileReadError);
        writer.addFile("last.txt", ZipTools::sample(1000, false, 7));
        writer.close();
    }
    QCOMPARE(WarningCollector::warnings(),
             QStringList{"QZip: Failed to read broken.bin, skipping"});
    QVERIFY(ZipTools::unzipTest(archivePath("f.zip")));
    const QJsonArray list = ZipTools::pythonList(archivePath("f.zip"));
    // The failed entry must be missing from the directory, and whatever had been read of it must
    // not shift the entry that follows; reading back last.txt checks that.
    QCOMPARE(ZipTools::pythonNames(list), (QStringList{"first.txt", "last.txt"}));
    QCOMPARE(ZipTools::pythonData(ZipTools::pythonEntry(list, "last.txt")),
             ZipTools::sample(1000, false, 7));
}

void tst_ZipWriter::archiveThatCannotBeCreatedReportsOpenError()
{
    // The parent folder does not exist and the writer is not expected to create it, so opening
    // fails.
    const QString path = dir->filePath("missing-folder/a.zip");
    ZipWriter writer(path);
    QVERIFY(!writer.isWritable());
    QCOMPARE(writer.status(), ZipWriter::FileOpenError);
    // Adding and closing after a failed open must do nothing: no crash, and no file at the path.
    writer.addFile("a.txt", QByteArray("never written"));
    writer.close();
    QVERIFY(!QFile::exists(path));
}

void tst_ZipWriter::emptyArchiveIsOnlyAnEndRecord()
{
    {
        // Nothing is called on the writer, so the end record has to come from the destructor.
        ZipWriter writer(archivePath("empty.zip"));
    }
    const QByteArray zip = ZipTools::readAll(archivePath("empty.zip"));
    // The signature is followed by 18 zero bytes: disk numbers, entry counts, directory size and
    // offset, and comment length are all 0.
    QCOMPARE(zip, QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0'));
    bool ok = false;
    QCOMPARE(ZipTools::pythonList(archivePath("empty.zip"), &ok).size(), 0);
    // An empty list could also come from a failed run, so success is checked separately.
    QVERIFY(ok);
    WarningCollector warnings;
    ZipReader reader(archivePath("empty.zip"));
    QCOMPARE(reader.count(), 0);
    QCOMPARE(reader.status(), ZipReader::NoError);
    QVERIFY(WarningCollector::warnings().isEmpty());
}

void tst_ZipWriter::moreThan65535EntriesUseZip64EndRecords()
{
    // More than the 16-bit entry count of the plain end record can express.
    const int count = 70000;
    {
        ZipWriter writer(archivePath("many.zip"));
        for (int i = 0; i < count; ++i)
            writer.addFile(QString("f%1").arg(i), QByteArray::number(i));
        writer.close();
        QCOMPARE(writer.status(), ZipWriter::NoError);
    }
    const QByteArray zip = ZipTools::readAll(archivePath("many.zip"));
    const char *end = zip.constData() + zip.size() - 22;
    // 0xffff in the total count is a marker and not a number: the real count stands in the Zip64
    // end record.
    QCOMPARE(readU16(end + 10), quint16(0xffff));
    // The locator has a fixed 20 bytes and sits directly in front of the end record.
    QCOMPARE(readU32(end - 20), 0x07064b50u); // Zip64 locator
    QVERIFY(ZipTools::unzipTest(archivePath("many.zip")));
    const auto python =
        ZipTools::run(ZipTools::python(), {ZipTools::script(), "names", archivePath("many.zip")});
    QCOMPARE(python.exitCode, 0);
    const QList<QByteArray> lines = python.output.split('\n');
    // The output holds 70000 names and one closing line with 69999, the text stored in the last
    // entry. A newline at the very end would add an empty element and break the count.
    QCOMPARE(lines.size(), count + 1);
    QCOMPARE(lines.at(1234), QByteArray("f1234"));
    QCOMPARE(lines.last(), QByteArray::number(count - 1));
    ZipReader reader(archivePath("many.zip"));
    // A reader that kept only the low 16 bits would count 4464 here, and one that took the marker
    // literally 65535.
    QCOMPARE(reader.count(), count);
    QCOMPARE(reader.fileData("f69999"), QByteArray("69999"));
}

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(tst_ZipWriter)
#include "tst_zipwriter.moc"
