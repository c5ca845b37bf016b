// SPDX-License-Identifier: GPL-3.0-or-later
#include "SoundMixer.h"

#include <QtTest>
#include <cstring>

namespace {

// Feeds 16-bit samples into the mixer as raw bytes and checks the chunks that come out. reset()
// takes the number of sources, the chunk size and the allowed lag, both sizes in bytes, so a chunk
// of 8 holds four samples. push() queues sound for one source, and takeChunk() returns false until
// a whole chunk can be given.
QByteArray samples(std::initializer_list<qint16> values)
{
    QByteArray bytes;
    for (qint16 v : values)
        bytes.append(reinterpret_cast<const char *>(&v), 2);
    return bytes;
}

QVector<qint16> values(const QByteArray &bytes)
{
    // An odd last byte would be dropped by the division.
    QVector<qint16> out(bytes.size() / 2);
    std::memcpy(out.data(), bytes.constData(), size_t(out.size()) * 2);
    return out;
}

} // namespace

class SoundMixerTest : public QObject
{
    Q_OBJECT

private slots:
    void oneSourceIsCutIntoChunks()
    {
        SoundMixer mixer;
        mixer.reset(1, 8, 64);
        QByteArray chunk;
        mixer.push(0, samples({1, 2, 3}));
        QVERIFY(!mixer.takeChunk(chunk));
        // With the 6 bytes waiting this makes 18: two chunks of 8, and the sample 9 stays behind.
        mixer.push(0, samples({4, 5, 6, 7, 8, 9}));
        QVERIFY(mixer.takeChunk(chunk));
        QCOMPARE(values(chunk), QVector<qint16>({1, 2, 3, 4}));
        QVERIFY(mixer.takeChunk(chunk));
        QCOMPARE(values(chunk), QVector<qint16>({5, 6, 7, 8}));
        QVERIFY(!mixer.takeChunk(chunk));
    }

    void twoSourcesAreAddedOnceBothHaveAChunk()
    {
        SoundMixer mixer;
        mixer.reset(2, 4, 64);
        QByteArray chunk;
        mixer.push(0, samples({100, -100, 7}));
        QVERIFY(!mixer.takeChunk(chunk));
        mixer.push(1, samples({1, 2}));
        QVERIFY(mixer.takeChunk(chunk));
        // 100 + 1 and -100 + 2. The 7 waits for a partner from the second source.
        QCOMPARE(values(chunk), QVector<qint16>({101, -98}));
        QVERIFY(!mixer.takeChunk(chunk));
    }

    void loudSumsAreClippedNotWrapped_data()
    {
        QTest::addColumn<qint16>("a");
        QTest::addColumn<qint16>("b");
        QTest::addColumn<qint16>("sum");
        // The sum of 40000 does not fit into 16 bits and would wrap to -25536, a loud click.
        QTest::newRow("two loud positive samples")
            << qint16(30000) << qint16(10000) << qint16(32767);
        QTest::newRow("two loud negative samples")
            << qint16(-30000) << qint16(-10000) << qint16(-32768);
        QTest::newRow("opposite samples cancel") << qint16(30000) << qint16(-30000) << qint16(0);
    }
    void loudSumsAreClippedNotWrapped()
    {
        QFETCH(qint16, a);
        QFETCH(qint16, b);
        QFETCH(qint16, sum);
        SoundMixer mixer;
        mixer.reset(2, 2, 64);
        mixer.push(0, samples({a}));
        mixer.push(1, samples({b}));
        QByteArray chunk;
        QVERIFY(mixer.takeChunk(chunk));
        QCOMPARE(values(chunk), QVector<qint16>({sum}));
    }

    void aStalledSourceDoesNotHoldTheOtherBack()
    {
        // The second source delivers nothing; once the first is `maxLag` ahead, its sound goes
        // out alone, and what the second delivers later joins from then on.
        SoundMixer mixer;
        mixer.reset(2, 4, 8);
        QByteArray chunk;
        mixer.push(0, samples({1, 2}));
        QVERIFY(!mixer.takeChunk(chunk));
        // The first source is now 8 bytes ahead, which reaches the limit. Taking one chunk brings
        // the lead down to 4, so the next one has to wait again.
        mixer.push(0, samples({3, 4}));
        QVERIFY(mixer.takeChunk(chunk));
        QCOMPARE(values(chunk), QVector<qint16>({1, 2}));
        QVERIFY(!mixer.takeChunk(chunk));
        mixer.push(0, samples({5, 6}));
        mixer.push(1, samples({10, 10}));
        QVERIFY(mixer.takeChunk(chunk));
        // The late samples join the oldest ones still waiting, 3 and 4, and not the 5 and 6 pushed
        // along with them.
        QCOMPARE(values(chunk), QVector<qint16>({13, 14}));
    }

    void resetDropsWhatWaited()
    {
        SoundMixer mixer;
        mixer.reset(1, 4, 64);
        mixer.push(0, samples({1}));
        mixer.reset(1, 4, 64);
        mixer.push(0, samples({2, 3}));
        QByteArray chunk;
        QVERIFY(mixer.takeChunk(chunk));
        // Had the 1 survived the second reset, the chunk would be 1, 2.
        QCOMPARE(values(chunk), QVector<qint16>({2, 3}));
    }
};

QTEST_MAIN(SoundMixerTest)
#include "tst_soundmixer.moc"
