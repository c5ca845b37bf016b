// SPDX-License-Identifier: GPL-3.0-or-later
#include "WarningCollector.h"
#include "ZipFormat.h"
#include "ZipReader.h"
#include "ZipTools.h"
#include "ZipWriter.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

using namespace ZipFormat;

// Feeds ZipReader archives made by other tools, by ZipWriter and by hand-patched bytes, and checks
// its index, the data it returns and what extractAll() leaves on disk. Good archives must be read
// without a warning, while damaged or escaping ones must give the expected warnings and still
// yield the entries that are usable. Tests build an archive in the temporary folder, start a
// WarningCollector, open the reader and compare. The collected warnings are shared static state,
// so init() clears them along with renewing the folder.
class tst_ZipReader : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void readsArchivesOfOtherTools_data();
    void readsArchivesOfOtherTools();
    void readsFromAnOpenDevice();
    void damagedArchivesGiveTheirWarning_data();
    void damagedArchivesGiveTheirWarning();
    void damagedEntryDataIsRejected();
    void extractionMakesFoldersThenLinksThenFiles();
    void extractionRestoresModesAndEmptyFolders();
    void extractionNeverWritesOutsideTheTarget_data();
    void extractionNeverWritesOutsideTheTarget();

private:
    QString path(const QString &name) const { return dir->filePath(name); }
    QByteArray patched(const QByteArray &zip, int offset, const QByteArray &bytes) const;
    QScopedPointer<QTemporaryDir> dir;
};

void tst_ZipReader::init()
{
    dir.reset(new QTemporaryDir);
    QVERIFY(dir->isValid());
    WarningCollector::clear();
}

// Overwrites bytes in a copy without changing its length, so offsets worked out on the original
// stay valid. A negative offset counts from the end: -4 with four bytes replaces the last four.
QByteArray tst_ZipReader::patched(const QByteArray &zip, int offset, const QByteArray &bytes) const
{
    QByteArray copy = zip;
    copy.replace(offset < 0 ? copy.size() + offset : offset, bytes.size(), bytes);
    return copy;
}

// The text picks the tool and its options in the test body; what starts with "zip" runs the
// command line program and the rest goes through Python.
void tst_ZipReader::readsArchivesOfOtherTools_data()
{
    QTest::addColumn<QString>("tool");

    QTest::newRow("Info-ZIP zip, deflated") << "zip";
    QTest::newRow("Info-ZIP zip, stored") << "zip -0";
    QTest::newRow("Info-ZIP zip with data descriptors") << "zip -fd";
    QTest::newRow("Info-ZIP zip streamed from standard input") << "zip stdin";
    QTest::newRow("Python zipfile, stored") << "python stored";
    QTest::newRow("Python zipfile, deflated") << "python deflated";
    QTest::newRow("Python zipfile on a stream, with data descriptors") << "python stream";
}

void tst_ZipReader::readsArchivesOfOtherTools()
{
    QFETCH(QString, tool);

    // Name → contents; names ending in "/" are folders.
    QMap<QString, QByteArray> expected{
        {"docs/", {}},
        {"docs/readme.txt", ZipTools::sample(5000)},
        {"docs/deep/", {}},
        {"docs/deep/noise.bin", ZipTools::sample(300000, true)},
        {"docs/small.txt", "short"},
        {"docs/empty.txt", {}},
    };
    const QString archive = path("other.zip");
    const QString source = path("source");

    if (tool.startsWith("zip")) {
        // The map is walked in key order, so "docs/" and "docs/deep/" are created before the files
        // inside them.
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            if (it.key().endsWith('/'))
                QVERIFY(QDir().mkpath(source + "/" + it.key()));
            else
                QVERIFY(ZipTools::writeAll(source + "/" + it.key(), it.value()));
        }
        if (tool == "zip stdin") {
            // Written to a pipe, zip cannot seek back and describes the data after it.
            const auto result = ZipTools::run("sh", {"-c", "echo x | zip -q - - | cat"});
            QCOMPARE(result.exitCode, 0);
            // The shell's output is the archive itself.
            QVERIFY(ZipTools::writeAll(archive, result.output));
            // zip names an entry read from standard input "-", and echo adds the newline. This
            // single entry replaces the whole tree in the checks below.
            expected = {{"-", "x\n"}};
        } else {
            QStringList arguments{"-qr"};
            if (tool == "zip -0")
                arguments << "-0";
            // Forces a data descriptor behind each entry even though the output file could be
            // rewritten.
            if (tool == "zip -fd")
                arguments << "-fd";
            arguments << archive << "docs";
            // Run from inside the source folder, so the stored names start at "docs/" and match
            // the keys of the map.
            QCOMPARE(ZipTools::run("zip", arguments, source).exitCode, 0);
        }
    } else {
        QJsonArray entries;
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            const bool folder = it.key().endsWith('/');
            // Folders need their own type and the execute bits of 0755, without which files could
            // not be created in them after extraction.
            entries.append(ZipTools::entry(it.key(), it.value(),
                                           tool == "python stored" ? "stored" : "deflated",
                                           folder ? "dir" : "file", folder ? 0755 : 0644));
        }
        QVERIFY(ZipTools::pythonMake(archive, entries, tool == "python stream"));
    }

    WarningCollector warnings;
    ZipReader reader(archive);
    QCOMPARE(reader.status(), ZipReader::NoError);
    const QVector<ZipReader::FileInfo> infos = reader.fileInfoList();
    // Equal counts together with the name check in the loop mean that nothing is missing from the
    // index and nothing was added.
    QCOMPARE(infos.size(), expected.size());
    for (const ZipReader::FileInfo &info : infos) {
        QVERIFY2(expected.contains(info.filePath), qPrintable(info.filePath));
        QCOMPARE(info.isDir, info.filePath.endsWith('/'));
        QCOMPARE(info.isFile, !info.isDir);
        // Folders must report size 0, whatever tool wrote them.
        QCOMPARE(info.size, info.isDir ? 0 : qint64(expected.value(info.filePath).size()));
        if (info.isFile)
            QCOMPARE(reader.fileData(info.filePath), expected.value(info.filePath));
    }

    const QString target = path("out");
    QVERIFY(reader.extractAll(target));
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        if (it.key().endsWith('/'))
            QVERIFY(QFileInfo(target + "/" + it.key()).isDir());
        else
            QCOMPARE(ZipTools::readAll(target + "/" + it.key()), it.value());
    }
    QCOMPARE(WarningCollector::warnings(), QStringList());
}

void tst_ZipReader::readsFromAnOpenDevice()
{
    // As for a downloaded archive: decoded into a temporary file that is still open.
    QVERIFY(ZipTools::pythonMake(path("tree.zip"),
                                 {ZipTools::entry("1.xml", "<folder id='1' name='a'/>"),
                                  ZipTools::entry("2.xml", ZipTools::sample(3000))}));
    QTemporaryFile buffer;
    QVERIFY(buffer.open());
    buffer.write(ZipTools::readAll(path("tree.zip")));
    // Writing left the position at the end of the file; the reader is handed the device from its
    // start.
    QVERIFY(buffer.seek(0));

    ZipReader reader(&buffer);
    QCOMPARE(reader.status(), ZipReader::NoError);
    QCOMPARE(reader.device(), &buffer);
    QCOMPARE(reader.count(), 2);
    QVERIFY(reader.extractAll(path("tree")));
    QCOMPARE(ZipTools::readAll(path("tree/1.xml")), QByteArray("<folder id='1' name='a'/>"));
    QCOMPARE(ZipTools::readAll(path("tree/2.xml")), ZipTools::sample(3000));
    // Closing the reader must leave a device it was given open, since that device belongs to the
    // caller.
    reader.close();
    QVERIFY(buffer.isOpen());
}

// Each row names a kind of damage, the one warning it must cause and the number of entries still
// listed. Reading stops at the damaged record and keeps those before it, so damage to the second
// record leaves one entry.
void tst_ZipReader::damagedArchivesGiveTheirWarning_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("warning");
    QTest::addColumn<int>("entries");

    QTest::newRow("not a zip file") << "text"
                                    << "QZip: not a zip file!" << 0;
    QTest::newRow("end record missing") << "cut end"
                                        << "QZip: EndOfDirectory not found" << 0;
    QTest::newRow("bytes after the end record") << "trailing"
                                                << "QZip: failed to parse zip file." << 2;
    // The end record claims three entries but only two follow. Both are kept, and the warning
    // comes from the failed attempt to read a third.
    QTest::newRow("more entries announced than present")
        << "short header"
        << "QZip: Failed to read complete header, index may be incomplete" << 2;
    QTest::newRow("a record with a wrong signature")
        << "bad signature"
        << "QZip: invalid header signature, index may be incomplete" << 1;
    QTest::newRow("name running past the end")
        << "long name"
        << "QZip: Failed to read filename from zip index, index may be incomplete" << 1;
    QTest::newRow("extra field running past the end")
        << "long extra"
        << "QZip: Failed to read extra field in zip file, skipping file, index may be incomplete"
        << 1;
    QTest::newRow("comment running past the end")
        << "long comment"
        << "QZip: Failed to read read file comment, index may be incomplete" << 1;
    // The directory itself is well formed, so both entries stay listed; only the data of the
    // second is out of reach.
    QTest::newRow("unknown compression method") << "method"
                                                << "QZip: Unknown compression method" << 2;
}

void tst_ZipReader::damagedArchivesGiveTheirWarning()
{
    QFETCH(QString, damage);
    QFETCH(QString, warning);
    QFETCH(int, entries);

    {
        // The writer's block ends before the file is read back, because the directory is written
        // when the writer closes.
        ZipWriter writer(path("good.zip"));
        writer.addFile("one.txt", ZipTools::sample(100));
        writer.addFile("two.txt", ZipTools::sample(200));
    }
    const QByteArray good = ZipTools::readAll(path("good.zip"));
    // The end record is 22 bytes long when the archive has no comment.
    const int endRecord = good.size() - 22;
    // The four bytes at offset 16 of the end record give the position of the central directory.
    const int directory = int(readU32(good.constData() + endRecord + 16));
    // A directory record has 46 fixed bytes followed by the name, so the second record starts 53
    // bytes after the first.
    const int second = directory + 46 + 7; // "one.txt" is seven bytes
    // The offsets used below follow the zip layout. In the end record, 8 holds the two 16-bit
    // entry counts. In a directory record, 3 is the last signature byte, 10 the method, and 28, 30
    // and 32 the lengths of name, extra field and comment; 0xffff there reaches far past the end
    // of this small file. Patches containing zero bytes state their length, as a plain literal
    // would stop at the first zero.
    QByteArray bad;
    if (damage == "text")
        bad = "just some text, long enough to be mistaken for something";
    else if (damage == "cut end")
        bad = good.left(endRecord);
    else if (damage == "trailing")
        bad = good + "junk";
    else if (damage == "short header")
        bad = patched(good, endRecord + 8, QByteArray("\x03\x00\x03\x00", 4));
    else if (damage == "bad signature")
        bad = patched(good, second + 3, "\x03");
    else if (damage == "long name")
        bad = patched(good, second + 28, "\xff\xff");
    else if (damage == "long extra")
        bad = patched(good, second + 30, "\xff\xff");
    else if (damage == "long comment")
        bad = patched(good, second + 32, "\xff\xff");
    else if (damage == "method")
        bad = patched(good, second + 10, QByteArray("\x0c\x00", 2));
    QVERIFY(ZipTools::writeAll(path("bad.zip"), bad));

    WarningCollector warnings;
    ZipReader reader(path("bad.zip"));
    QCOMPARE(reader.count(), entries);
    // Damage to one entry must not affect its neighbour: the first still gives its data, the
    // second gives an empty array.
    if (damage == "method") {
        QCOMPARE(reader.fileData("one.txt"), ZipTools::sample(100));
        QCOMPARE(reader.fileData("two.txt"), QByteArray());
    }
    // Comparing the whole list also rules out a second warning for the same damage.
    QCOMPARE(WarningCollector::warnings(), QStringList{warning});
}

void tst_ZipReader::damagedEntryDataIsRejected()
{
    {
        ZipWriter writer(path("good.zip"));
        writer.addFile("one.txt", ZipTools::sample(5000));
    }
    QByteArray zip = ZipTools::readAll(path("good.zip"));
    // Skips the 30-byte local header and the 7-byte name and changes a byte 100 bytes into the
    // data. XOR with a non-zero value is certain to alter it, while the index stays intact.
    zip[30 + 7 + 100] = char(zip[30 + 7 + 100] ^ 0x55);
    QVERIFY(ZipTools::writeAll(path("bad.zip"), zip));

    WarningCollector warnings;
    ZipReader reader(path("bad.zip"));
    QCOMPARE(reader.fileData("one.txt"), QByteArray());
    QVERIFY(!reader.extractAll(path("out")));
    // A failed entry must not leave a partial or wrong file behind.
    QVERIFY(!QFile::exists(path("out/one.txt")));
    // The data is read twice, by fileData() and by extractAll(), so the number of warnings is left
    // open.
    QVERIFY(!WarningCollector::warnings().isEmpty());
}

// For a link entry the data is its target, so "via" points to "real", relative to the folder it
// lies in.
void tst_ZipReader::extractionMakesFoldersThenLinksThenFiles()
{
    // Listed against the extraction order: the file is written through the link, which points
    // into the folder, which must exist first.
    const QJsonArray entries{
        ZipTools::entry("via/inside.txt", "through the link"),
        ZipTools::entry("via", "real", "stored", "link"),
        ZipTools::entry("real/", {}, "stored", "dir", 0755),
    };
    QVERIFY(ZipTools::pythonMake(path("order.zip"), entries));

    ZipReader reader(path("order.zip"));
    const QString target = path("out");
    QVERIFY(reader.extractAll(target));
    QVERIFY(QFileInfo(target + "/via").isSymLink());
    // Qt returns the target of a relative link as an absolute path.
    QCOMPARE(QFile::symLinkTarget(target + "/via"), target + "/real");
    // Read by way of the real folder, which shows that "via" was not turned into a folder of its
    // own.
    QCOMPARE(ZipTools::readAll(target + "/real/inside.txt"), QByteArray("through the link"));
}

void tst_ZipReader::extractionRestoresModesAndEmptyFolders()
{
    {
        ZipWriter writer(path("modes.zip"));
        // The permissions hold for the entries added after the call: 0755 covers "empty" and
        // "tool.sh", and the later call gives 0600 to the secret file only.
        writer.setCreationPermissions(permissionsFromUnix(0755));
        writer.addDirectory("empty");
        writer.addFile("tool.sh", QByteArray("#!/bin/sh\necho hi\n"));
        writer.setCreationPermissions(permissionsFromUnix(0600));
        // "sub" has no entry of its own, so extraction has to create it from the file's name.
        writer.addFile("sub/secret.txt", QByteArray("hush"));
    }
    ZipReader reader(path("modes.zip"));
    const QString target = path("out");
    QVERIFY(reader.extractAll(target));
    QVERIFY(QFileInfo(target + "/empty").isDir());
    // The modes are compared exactly, so bits added or lost on the way fail the test. The u suffix
    // gives both sides the same type, which QCOMPARE requires.
    QCOMPARE(unixPermissions(QFileInfo(target + "/tool.sh").permissions()), 0755u);
    QCOMPARE(unixPermissions(QFileInfo(target + "/sub/secret.txt").permissions()), 0600u);
    QCOMPARE(ZipTools::readAll(target + "/sub/secret.txt"), QByteArray("hush"));
}

void tst_ZipReader::extractionNeverWritesOutsideTheTarget_data()
{
    QTest::addColumn<QJsonArray>("entries");
    QTest::addColumn<QStringList>("refused");

    // Qt Test builds the rows before it calls init(), so the temporary folder is not known yet.
    // The placeholder is replaced in the test body.
    const QString outside = "@OUTSIDE@";
    QTest::newRow("a parent component") << QJsonArray{ZipTools::entry("../outside/evil.txt", "x")}
                                        << QStringList{"../outside/evil.txt"};
    // Two steps down and three up end one level above the target, so a check of the first
    // component alone would not notice it.
    QTest::newRow("a parent component further down")
        << QJsonArray{ZipTools::entry("a/b/../../../outside/evil.txt", "x")}
        << QStringList{"a/b/../../../outside/evil.txt"};
    QTest::newRow("a parent folder entry")
        << QJsonArray{ZipTools::entry("../outside/made/", {}, "stored", "dir")}
        << QStringList{"../outside/made/"};
    QTest::newRow("an absolute name") << QJsonArray{ZipTools::entry(outside + "/evil.txt", "x")}
                                      << QStringList{outside + "/evil.txt"};
    // Only the link is refused. The file named below it gives no warning, but it must not land in
    // the outside folder either.
    QTest::newRow("a link to an absolute path")
        << QJsonArray{ZipTools::entry("escape", outside.toUtf8(), "stored", "link"),
                      ZipTools::entry("escape/evil.txt", "x")}
        << QStringList{"escape"};
    // A link target counts from the link's own folder: from "sub", the first ".." reaches the
    // target folder and the second leaves it.
    QTest::newRow("a link climbing out")
        << QJsonArray{ZipTools::entry("sub/escape", "../../outside", "stored", "link"),
                      ZipTools::entry("sub/escape/evil.txt", "x")}
        << QStringList{"sub/escape"};
    // Read as plain text, "up/../outside" stays within "sub". On disk "sub/up" leads to the target
    // folder, so the ".." after it climbs above that and arrives at the outside folder.
    QTest::newRow("a link climbing out through an earlier link")
        << QJsonArray{ZipTools::entry("sub/up", "..", "stored", "link"),
                      ZipTools::entry("sub/escape", "up/../outside", "stored", "link"),
                      ZipTools::entry("sub/escape/evil.txt", "x")}
        << QStringList{"sub/escape"};
    // The same two links listed the other way round: "up" comes after the link that relies on it,
    // and the refusal must not depend on that order.
    QTest::newRow("a link climbing out through a later link")
        << QJsonArray{ZipTools::entry("sub/escape", "up/../outside", "stored", "link"),
                      ZipTools::entry("sub/up", "..", "stored", "link"),
                      ZipTools::entry("sub/escape/evil.txt", "x")}
        << QStringList{"sub/escape"};
}

void tst_ZipReader::extractionNeverWritesOutsideTheTarget()
{
    QFETCH(QJsonArray, entries);
    QFETCH(QStringList, refused);

    const QString outside = path("outside");
    // The folder must exist, or a stray write could fail for lack of it and go unnoticed. It lies
    // beside the target, where "../outside" leads.
    QVERIFY(QDir().mkpath(outside));
    QJsonArray resolved;
    for (const auto &value : qAsConst(entries)) {
        QJsonObject entry = value.toObject();
        entry["name"] = entry["name"].toString().replace("@OUTSIDE@", outside);
        // Entry data is kept as Base64 in the JSON, so a link target has to be decoded before the
        // placeholder can be found, and encoded again afterwards.
        const QByteArray data = QByteArray::fromBase64(entry["data"].toString().toLatin1());
        entry["data"] = QString::fromLatin1(
            QString::fromUtf8(data).replace("@OUTSIDE@", outside).toUtf8().toBase64());
        resolved.append(entry);
    }
    // A harmless entry at the end shows that a refusal does not stop the rest of the extraction.
    resolved.append(ZipTools::entry("safe.txt", "kept"));
    QVERIFY(ZipTools::pythonMake(path("evil.zip"), resolved));
    for (QString &name : refused)
        name.replace("@OUTSIDE@", outside);

    WarningCollector warnings;
    ZipReader reader(path("evil.zip"));
    const QString target = path("target");
    // The result is false as soon as an entry was refused, even though "safe.txt" is written.
    QVERIFY(!reader.extractAll(target));

    // Hidden names are included so that a dot file would be noticed too.
    QCOMPARE(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
    QCOMPARE(ZipTools::readAll(target + "/safe.txt"), QByteArray("kept"));
    QStringList expectedWarnings;
    for (const QString &name : qAsConst(refused))
        expectedWarnings << QString("QZip: Refusing to extract %1: it leads outside the target "
                                    "folder")
                                .arg(name);
    // One warning per refused entry and nothing else, with the name as it is spelled in the
    // archive.
    QCOMPARE(WarningCollector::warnings(), expectedWarnings);
}

QTEST_GUILESS_MAIN(tst_ZipReader)
#include "tst_zipreader.moc"
