// SPDX-License-Identifier: GPL-3.0-or-later
// Built with the classic limits lowered to 5 entries and 1000 bytes, so that every Zip64 record
// the writer can produce appears in an archive of a few kilobytes.
#include "WarningCollector.h"
#include "ZipFormat.h"
#include "ZipReader.h"
#include "ZipTools.h"
#include "ZipWriter.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace ZipFormat;

// Writes archives with ZipWriter around the lowered limits and checks where Zip64 records appear
// and that the contents survive. Each row lists entry sizes and says whether the first local
// header and the end of the archive should use Zip64. The finished file is examined three ways: by
// its raw bytes, by outside tools and by ZipReader. The writer has to be closed before any of
// this, because the directory and end records come last in a zip file.
class tst_Zip64 : public QObject
{
    Q_OBJECT

private slots:
    void largeSizesOffsetsAndCountsUseZip64_data();
    void largeSizesOffsetsAndCountsUseZip64();
};

void tst_Zip64::largeSizesOffsetsAndCountsUseZip64_data()
{
    QTest::addColumn<QVector<int>>("sizes");
    QTest::addColumn<bool>("noisy");
    QTest::addColumn<bool>("zip64Local");
    QTest::addColumn<bool>("zip64End");

    QTest::newRow("one small entry stays classic") << QVector<int>{10} << false << false << false;
    // 990 is below 1000, but data that does not compress can grow when deflated, and the local
    // header comes before the data. Header, name, extra field and data (30 + 10 + 20 + 990) also
    // push the directory past offset 1000.
    QTest::newRow("an entry that may deflate past the size limit")
        << QVector<int>{990} << true << true << true;
    QTest::newRow("a noisy entry over the size limit, streamed in pieces")
        << QVector<int>{700000} << true << true << true;
    // Each entry stays below 1000, so its sizes fit the classic header. The third one starts near
    // 2 × (30 + 10 + 900) = 1880, which only the end of the archive has to cope with.
    QTest::newRow("entries past the offset limit")
        << QVector<int>{900, 900, 900} << true << false << true;
    // Eight entries exceed the limit of five while all sizes and offsets stay small, so the count
    // alone brings in the Zip64 end.
    QTest::newRow("more entries than the count limit")
        << QVector<int>{1, 2, 3, 4, 5, 6, 7, 8} << false << false << true;
}

void tst_Zip64::largeSizesOffsetsAndCountsUseZip64()
{
    QFETCH(QVector<int>, sizes);
    QFETCH(bool, noisy);
    QFETCH(bool, zip64Local);
    QFETCH(bool, zip64End);

    QTemporaryDir dir;
    const QString archive = dir.filePath("z.zip");
    QVector<QByteArray> contents;
    {
        ZipWriter writer(archive);
        writer.setCompressionPolicy(ZipWriter::AlwaysCompress);
        for (int i = 0; i < sizes.size(); ++i) {
            contents.append(ZipTools::sample(sizes[i], noisy, quint32(i)));
            const QString source = dir.filePath(QString::number(i));
            QVERIFY(ZipTools::writeAll(source, contents.last()));
            QFile file(source);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY(writer.addFile(QString("entry%1.bin").arg(i), &file));
        }
        writer.close();
        QCOMPARE(writer.status(), ZipWriter::NoError);
    }

    const QByteArray zip = ZipTools::readAll(archive);
    // The classic end record takes the last 22 bytes when there is no archive comment, and the
    // 20-byte Zip64 locator sits directly before it. In a classic archive these bytes belong to
    // the directory.
    QCOMPARE(readU32(zip.constData() + zip.size() - 22 - 20) == Zip64LocatorSignature, zip64End);
    // The file begins with the first entry's local header, so this and the next check cover that
    // entry only.
    QCOMPARE(readU16(zip.constData() + 4) == VersionNeededZip64, zip64Local);
    // A length of 20 is a 4-byte field header and two 8-byte sizes.
    QCOMPARE(readU16(zip.constData() + 28) == 20, zip64Local); // the Zip64 extra field

    QByteArray report;
    QVERIFY2(ZipTools::unzipTest(archive, &report), report.constData());
    bool ok = false;
    const QJsonArray list = ZipTools::pythonList(archive, &ok);
    QVERIFY(ok);
    QCOMPARE(list.size(), sizes.size());

    // Set up before the reader, so that warnings raised while the index is read count too.
    WarningCollector warnings;
    ZipReader reader(archive);
    QCOMPARE(reader.count(), sizes.size());
    for (int i = 0; i < sizes.size(); ++i) {
        const QString name = QString("entry%1.bin").arg(i);
        const QJsonObject entry = list.at(i).toObject();
        QCOMPARE(entry.value("name").toString(), name);
        QCOMPARE(entry.value("size").toInt(), sizes[i]);
        QCOMPARE(entry.value("sha256").toString(), ZipTools::sha256(contents[i]));
        QCOMPARE(reader.fileData(name), contents[i]);
    }
    QVERIFY(reader.extractAll(dir.filePath("out")));
    QCOMPARE(ZipTools::readAll(dir.filePath("out/entry0.bin")), contents.first());
    QCOMPARE(WarningCollector::warnings(), QStringList());
}

QTEST_GUILESS_MAIN(tst_Zip64)
#include "tst_zip64.moc"
