// SPDX-License-Identifier: GPL-3.0-or-later
#include "RandomText.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QtTest>

#include <cstdlib>

// Checks the random helpers through properties that hold for any seed: the range of a number, the
// length of a text and its alphabet. The generator behind them is the one std::srand seeds, so
// state is shared across the process and one test sets a fixed seed to compare two runs. The
// others seed from the clock, and draw often enough that a missing value or kind of character is
// very unlikely.
class TestRandomText : public QObject
{
    Q_OBJECT

private slots:
    void seedIsTheCurrentTime();
    void sameSeedGivesSameText();
    void randomIntStaysInItsRange_data();
    void randomIntStaysInItsRange();
    void randomStringHasTheRequestedLength_data();
    void randomStringHasTheRequestedLength();
    void randomStringWithoutLengthHas16To128Characters();
};

void TestRandomText::seedIsTheCurrentTime()
{
    // The clock may tick during the call, so the seed is bracketed by two readings, not compared
    // with one.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const qint64 seed = RandomText::seedRandom();
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    QVERIFY(seed >= before);
    QVERIFY(seed <= after);
}

void TestRandomText::sameSeedGivesSameText()
{
    std::srand(12345);
    // A length of 0 makes randomString choose the length too, so equal texts mean that the length
    // and the characters both follow the seed.
    const QString first = RandomText::randomString(0);
    std::srand(12345);
    QCOMPARE(RandomText::randomString(0), first);
}

void TestRandomText::randomIntStaysInItsRange_data()
{
    QTest::addColumn<int>("low");
    QTest::addColumn<int>("high");
    QTest::newRow("choice of three") << 0 << 2;
    QTest::newRow("upper-case letters") << 65 << 90;
    QTest::newRow("record filler lengths") << 16 << 128;
    QTest::newRow("negative range") << -5 << 5;
    QTest::newRow("single value") << 7 << 7;
    QTest::newRow("reversed range gives low") << 9 << 3;
}

void TestRandomText::randomIntStaysInItsRange()
{
    QFETCH(int, low);
    QFETCH(int, high);
    RandomText::seedRandom();
    QSet<int> seen;
    for (int i = 0; i < 2000; ++i) {
        const int value = RandomText::randomInt(low, high);
        if (high >= low) {
            QVERIFY2(value >= low && value <= high, qPrintable(QString::number(value)));
        } else {
            QCOMPARE(value, low);
        }
        seen.insert(value);
    }
    // Both ends must be reachable, not just respected: 16 to 128 needs all 113 values among the
    // 2000 draws. A reversed range gives one value repeatedly and is left out here.
    if (high >= low && high - low < 200)
        QCOMPARE(seen.size(), high - low + 1);
}

void TestRandomText::randomStringHasTheRequestedLength_data()
{
    QTest::addColumn<int>("length");
    QTest::newRow("one character") << 1;
    QTest::newRow("filler of 15") << 15;
    QTest::newRow("no-token record of 256") << 256;
}

void TestRandomText::randomStringHasTheRequestedLength()
{
    QFETCH(int, length);
    RandomText::seedRandom();
    const QString text = RandomText::randomString(length);
    QCOMPARE(text.size(), length);
    QVERIFY(QRegularExpression(QStringLiteral("^[A-Za-z0-9]*$")).match(text).hasMatch());
}

void TestRandomText::randomStringWithoutLengthHas16To128Characters()
{
    RandomText::seedRandom();
    const QRegularExpression alphabet(QStringLiteral("^[A-Za-z0-9]{16,128}$"));
    bool sawUpper = false;
    bool sawLower = false;
    bool sawDigit = false;
    // Ten texts of at least 16 characters give 160 or more to look through for the three kinds.
    // The -1 shows that a negative length counts as no length.
    for (int length : {0, -1, 0, 0, 0, 0, 0, 0, 0, 0}) {
        const QString text = RandomText::randomString(length);
        QVERIFY2(alphabet.match(text).hasMatch(), qPrintable(text));
        for (const QChar c : text) {
            sawUpper |= c.isUpper();
            sawLower |= c.isLower();
            sawDigit |= c.isDigit();
        }
    }
    QVERIFY(sawUpper && sawLower && sawDigit);
}

QTEST_GUILESS_MAIN(TestRandomText)
#include "tst_randomtext.moc"
