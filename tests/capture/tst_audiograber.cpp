// SPDX-License-Identifier: GPL-3.0-or-later
#include "AudioGraber.h"
#include "MediaProbe.h"
#include "ToneSource.h"

#include <QMutex>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

// Checks how AudioGraber starts, delivers and stops, using ToneSource's simulated ALSA microphone
// instead of a sound card. Tests that need sound create a temporary folder, then the tone source,
// then the graber, so destruction runs the other way and the pipe outlives the graber. Buffers are
// received through direct connections, in the thread that emits them, so whatever the handlers
// share with the test is locked or atomic.
class AudioGraberTest : public QObject
{
    Q_OBJECT

private slots:
    void startFailsWithoutCaptureDevice();
    void startRefusesFormatsTheDeviceCannotGive();
    void deliversFullBuffersOfTheRequestedSizeFromTheCaptureThread_data();
    void deliversFullBuffersOfTheRequestedSizeFromTheCaptureThread();
    void nothingIsEmittedAfterStopReturns();
    void stopIsSafeWhenIdleAndTwice();
    // Qt Test runs this after each test function and data row, even a failed one. It matters most
    // after useNoDevices(), where no ToneSource object restores the environment.
    void cleanup() { ToneSource::restoreConfig(); }
};

void AudioGraberTest::startFailsWithoutCaptureDevice()
{
    QTemporaryDir dir;
    ToneSource::useNoDevices(dir.path());
    AudioGraber graber;
    // Must come before start(); the test also fails if this message never appears.
    QTest::ignoreMessage(QtDebugMsg, "AUDIO: Audio device not found");
    QVERIFY(!graber.start(1152));
    QVERIFY(!graber.isRecording());
}

void AudioGraberTest::startRefusesFormatsTheDeviceCannotGive()
{
    QTemporaryDir dir;
    ToneSource tone(dir.path(), 1152);
    // With a working microphone in place, the refusal below cannot be due to a missing device.
    QVERIFY(tone.isReady());
    AudioGraber graber(11025, 1, 24);
    QTest::ignoreMessage(QtDebugMsg, "AUDIO: Unsupported WAV format");
    QVERIFY(!graber.start(1152));
    QVERIFY(!graber.isRecording());
}

void AudioGraberTest::deliversFullBuffersOfTheRequestedSizeFromTheCaptureThread_data()
{
    QTest::addColumn<int>("requested");
    QTest::addColumn<int>("expected");
    // Size of the pieces the tone is fed in; 0 stands for 2048 and also skips the check of the
    // sound itself.
    QTest::addColumn<int>("feedUnit");
    QTest::newRow("one mp3 frame of 576 samples") << 1152 << 1152 << 1152;
    // 1001 bytes hold 500 whole 16-bit samples, hence 1000.
    QTest::newRow("odd byte count rounds down to whole samples") << 1001 << 1000 << 1000;
    // The pipe cannot pass a second in one piece; reads of it come in parts.
    QTest::newRow("zero means one second") << 0 << 22050 << 0;
}

void AudioGraberTest::deliversFullBuffersOfTheRequestedSizeFromTheCaptureThread()
{
    QFETCH(int, requested);
    QFETCH(int, expected);
    QFETCH(int, feedUnit);
    QTemporaryDir dir;
    ToneSource tone(dir.path(), feedUnit > 0 ? feedUnit : 2048);
    QVERIFY(tone.isReady());

    AudioGraber graber;
    QMutex mutex;
    QList<int> sizes;
    QByteArray samples;
    bool onMainThread = false;
    connect(
        &graber, &AudioGraber::processBuffer, this,
        [&](short int *buff, int size) {
            QMutexLocker lock(&mutex);
            sizes.append(size);
            samples.append(reinterpret_cast<const char *>(buff), size);
            // Sticky: a single call on the main thread is enough to fail the test later.
            onMainThread |= QThread::currentThread() == qApp->thread();
        },
        Qt::DirectConnection);

    QVERIFY(graber.start(requested));
    QVERIFY(graber.isRecording());
    // 11025 bytes are half a second of sound: ten buffers of 1152 bytes. With 22050-byte buffers,
    // the demand for two decides.
    QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                 QMutexLocker lock(&mutex);
                                 return sizes.size() >= 2 && samples.size() >= 11025;
                             }()),
                             10000);
    graber.stop();
    QVERIFY(!graber.isRecording());

    QMutexLocker lock(&mutex);
    QVERIFY(!onMainThread);
    for (int size : qAsConst(sizes))
        QCOMPARE(size, expected);
    if (feedUnit == 0)
        return;
    // The samples are the tone, not silence or noise.
    QVector<qint16> pcm(samples.size() / 2);
    std::memcpy(pcm.data(), samples.constData(), size_t(pcm.size()) * 2);
    // The tone is made at half volume, peaking near 16384, so 8000 leaves ample margin while
    // silence fails.
    QVERIFY(MediaProbe::peak(pcm) > 8000);
    QVERIFY2(MediaProbe::toneShare(pcm, 11025, 440) > 0.8,
             qPrintable(QString::number(MediaProbe::toneShare(pcm, 11025, 440))));
}

void AudioGraberTest::nothingIsEmittedAfterStopReturns()
{
    QTemporaryDir dir;
    ToneSource tone(dir.path(), 1152);
    QVERIFY(tone.isReady());
    AudioGraber graber;
    std::atomic<int> count{0};
    connect(
        &graber, &AudioGraber::processBuffer, this, [&](short int *, int) { ++count; },
        Qt::DirectConnection);
    QVERIFY(graber.start(1152));
    QTRY_VERIFY_WITH_TIMEOUT(count > 0, 10000);
    graber.stop();
    const int atStop = count;
    // A buffer of 1152 bytes lasts about 52 ms, so a capture still running would emit several in
    // this time.
    QTest::qWait(300);
    QCOMPARE(int(count), atStop);
}

void AudioGraberTest::stopIsSafeWhenIdleAndTwice()
{
    QTemporaryDir dir;
    ToneSource tone(dir.path(), 1152);
    QVERIFY(tone.isReady());
    AudioGraber graber;
    // Stopping a graber that never started must leave it able to start.
    graber.stop();
    QVERIFY(graber.start(1152));
    graber.stop();
    graber.stop();
    QVERIFY(!graber.isRecording());
    // And it can record again afterwards.
    QVERIFY(graber.start(1152));
    graber.stop();
}

// A QCoreApplication is enough here, so the test needs no display.
QTEST_GUILESS_MAIN(AudioGraberTest)
#include "tst_audiograber.moc"
