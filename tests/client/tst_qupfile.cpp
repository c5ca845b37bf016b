// SPDX-License-Identifier: GPL-3.0-or-later
// The upload body device: header, file and footer in reads of any size.
#include "QUpFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Writes small files into a temporary directory, wraps each in a QUpFile with a fixed header and
// footer, and compares what comes out with header, file bytes and footer joined by hand. The body
// has to be opened with openFile() before it is read. After that it behaves as a read-only device
// that can be rewound to byte 0 but not sought elsewhere. The last test shrinks the file behind an
// open body.
class TestQUpFile : public QObject
{
    Q_OBJECT

private:
    QString makeFile(int size)
    {
        const QString path = dir.path() + QStringLiteral("/f%1").arg(size);
        QFile file(path);
        QByteArray content;
        // 131 is odd, so the low byte takes 256 different values before it repeats: 7, 138, 13
        // (269 - 256) and so on. Neighbouring bytes that are lost, doubled or swapped between
        // reads show up in the comparison.
        for (int i = 0; i < size; ++i)
            content.append(char(i * 131 + 7));
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != size)
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

    QTemporaryDir dir;
    const QByteArray header = "--B\r\nheader part of the body\r\n\r\n";
    const QByteArray footer = "\r\n--B--\r\n";

private slots:
    void readsOfAnySizeGiveHeaderFileFooter_data()
    {
        QTest::addColumn<int>("fileSize");
        QTest::addColumn<int>("piece");
        for (int fileSize : {0, 1, 5000}) {
            // The header is 32 bytes long, so pieces of 31, 32 and 33 end just before, on and just
            // after the border to the file. The last size takes the longest body, 32 + 5000 + 9
            // bytes, in one read.
            for (int piece :
                 {1, 3, 7, header.size() - 1, header.size(), header.size() + 1, 4096, 1 << 20}) {
                QTest::addRow("file of %d bytes read in pieces of %d", fileSize, piece)
                    << fileSize << piece;
            }
        }
    }
    void readsOfAnySizeGiveHeaderFileFooter()
    {
        QFETCH(int, fileSize);
        QFETCH(int, piece);
        const QString path = makeFile(fileSize);
        QFile source(path);
        QVERIFY(source.open(QIODevice::ReadOnly));
        const QByteArray expected = header + source.readAll() + footer;

        QUpFile body(path, header, footer);
        QVERIFY(body.openFile());
        QCOMPARE(body.size(), qint64(expected.size()));
        QByteArray all;
        for (;;) {
            const QByteArray bytes = body.read(piece);
            QVERIFY(bytes.size() <= piece);
            if (bytes.isEmpty())
                break;
            all += bytes;
        }
        QCOMPARE(all, expected);
        QVERIFY(body.atEnd());
        QCOMPARE(body.read(10), QByteArray());

        // A resend starts over from the first byte.
        QVERIFY(body.seek(0));
        QCOMPARE(body.readAll(), expected);
    }

    void onlyTheStartCanBeSoughtTo()
    {
        QUpFile body(makeFile(100), header, footer);
        QVERIFY(body.openFile());
        QVERIFY(!body.seek(5));
    }

    void missingFileDoesNotOpen()
    {
        QUpFile body(dir.path() + QStringLiteral("/missing"), header, footer);
        QVERIFY(!body.openFile());
        QVERIFY(!body.isOpen());
    }

    void nothingIsWritten()
    {
        QUpFile body(makeFile(10), header, footer);
        QVERIFY(body.openFile());
        QCOMPARE(body.write("x"), qint64(-1));
    }

    void fileCutShortAfterOpeningEndsTheBodyWithAnError()
    {
        const QString path = makeFile(5000);
        QUpFile body(path, header, footer);
        QVERIFY(body.openFile());
        QVERIFY(QFile::resize(path, 100));
        const QByteArray first = body.read(1 << 20);
        // The footer is missing from these 132 bytes, so the cut body cannot pass for a complete
        // one.
        QCOMPARE(first.size(), header.size() + 100);
        QCOMPARE(body.read(1 << 20), QByteArray());
    }
};

QTEST_GUILESS_MAIN(TestQUpFile)
#include "tst_qupfile.moc"
