// SPDX-License-Identifier: GPL-3.0-or-later
// Whether the upload folder's listing shows a file stored whole already.
#include "StoredCopy.h"

#include <QtTest>

// Feeds small listings written as text to StoredCopy::find and compares the index it returns with
// the expected one, where -1 means no match. Each data row runs the test body once, which first
// turns the text into NimNet::ListedFile entries.
class TestStoredCopy : public QObject
{
    Q_OBJECT

private slots:
    void findsTheStoredCopy_data()
    {
        QTest::addColumn<QString>("listing"); // "id:name:size;..."
        QTest::addColumn<QString>("local");
        QTest::addColumn<QString>("stored"); // the name the service gave, when known
        QTest::addColumn<qint64>("size");
        // Counts positions in the listing from 0 and is not an id: where "5:a (3).bin:10" is
        // expected, the value is 1.
        QTest::addColumn<int>("expected");
        QTest::newRow("same name and size") << "1:a.bin:10"
                                            << "a.bin"
                                            << "" << 10LL << 0;
        QTest::newRow("same name, other size: a file cut short or another file")
            << "1:a.bin:9"
            << "a.bin"
            << "" << 10LL << -1;
        // The expected entry has the highest id and the highest number, and stands in the middle,
        // so taking the first or the last match would fail.
        QTest::newRow("renamed by the service, newest taken")
            << "1:a.bin:10;5:a (3).bin:10;3:a (2).bin:10"
            << "a.bin"
            << "" << 10LL << 1;
        // All sizes agree, so the names alone must rule these out: letters in the parentheses, a
        // longer base name, and the number 0.
        QTest::newRow("a similar name is another file")
            << "1:a (x).bin:10;2:ab.bin:10;3:a (0).bin:10"
            << "a.bin"
            << "" << 10LL << -1;
        QTest::newRow("known stored name wins over the plain one") << "1:a.bin:10;2:a (2).bin:10"
                                                                   << "a.bin"
                                                                   << "a (2).bin" << 10LL << 1;
        // Once the stored name is known, a.bin of the right size is no fallback.
        QTest::newRow("known stored name, not listed") << "1:a.bin:10"
                                                       << "a.bin"
                                                       << "a (2).bin" << 10LL << -1;
        // Both sizes are -1 and would compare equal; an unknown size must still not count as a
        // match.
        QTest::newRow("listing without sizes matches nothing") << "1:a.bin:-1"
                                                               << "a.bin"
                                                               << "" << -1LL << -1;
        QTest::newRow("no suffix") << "4:README (2):3"
                                   << "README"
                                   << "" << 3LL << 0;
        QTest::newRow("empty listing") << ""
                                       << "a.bin"
                                       << "" << 10LL << -1;
    }
    void findsTheStoredCopy()
    {
        QFETCH(QString, listing);
        QFETCH(QString, local);
        QFETCH(QString, stored);
        QFETCH(qint64, size);
        QFETCH(int, expected);
        QVector<NimNet::ListedFile> files;
        // Skipping empty parts turns the empty listing into no entries; a single empty part would
        // have no name or size to read below.
        for (const QString &entry : listing.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QStringList parts = entry.split(QLatin1Char(':'));
            files.append({parts.at(0), parts.at(1), parts.at(2).toLongLong()});
        }
        QCOMPARE(StoredCopy::find(files, local, stored, size), expected);
    }
};

QTEST_APPLESS_MAIN(TestStoredCopy)
#include "tst_storedcopy.moc"
