// SPDX-License-Identifier: GPL-3.0-or-later
#include "MediaProbe.h"
#include "MovingSquareWindow.h"
#include "ToneSource.h"
#include "VideoGraber.h"

#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <csignal>
#include <sys/types.h>

namespace {

// The rate is read as a fraction, so "25/1" gives 25 and "30000/1001" about 29.97. A missing or
// malformed value, or a zero denominator, gives 0.
double frameRateOf(const MediaProbe &probe)
{
    const QStringList parts =
        probe.stream("video").value(QStringLiteral("r_frame_rate")).toString().split('/');
    return parts.size() == 2 && parts[1].toDouble() > 0 ? parts[0].toDouble() / parts[1].toDouble()
                                                        : 0;
}

// Share of pixels that differ clearly between two images of the same size.
double changedShare(const QImage &a, const QImage &b)
{
    // The loops take their bounds from `a`, so `b` must be at least as large, and `a` must not be
    // empty because its area is the divisor at the end.
    int changed = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            // The differences of the three channels are added, and the sum must exceed 120 of at
            // most 765. Small colour shifts from compression therefore do not count as change.
            const QColor p = a.pixelColor(x, y);
            const QColor q = b.pixelColor(x, y);
            if (qAbs(p.red() - q.red()) + qAbs(p.green() - q.green()) + qAbs(p.blue() - q.blue()) >
                120)
                ++changed;
        }
    }
    // Converting before the division keeps the fraction; whole numbers would give 0 for anything
    // short of a full change.
    return double(changed) / (a.width() * a.height());
}

} // namespace

// The tests record a real part of the screen, where one window stays open throughout. They wait
// with QTest::qWait(), which keeps the event loop running; a plain sleep would hold up the
// recorder's timer, as one test does on purpose.
class VideoGraberTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void recordingOfMovingContentHasAboutDurationTimesFrameRateFrames();
    void startRoundsTheRectangleUp_data();
    void startRoundsTheRectangleUp();
    void soundTrackLastsAsLongAsTheVideo_data();
    void soundTrackLastsAsLongAsTheVideo();
    void videoIsWrittenWithoutCaptureDevice();
    void startWhileRecordingFinishesTheRunningFileFirst();
    void stopWhileIdleEmitsStopWithTheLastFileName();
    void maximumSizeReachedOnlyAboveANonZeroLimit_data();
    void maximumSizeReachedOnlyAboveANonZeroLimit();
    void failedStartLeavesTheRecorderIdle();
    void frameRateFollowsTheFrameCost_data();
    void frameRateFollowsTheFrameCost();
    void aSetFrameRateIsKept();
    void anMp4CutByAKillPlaysUpToItsCut();
    void aBlockedRecorderMakesUpTheMissedFrames();

private:
    // Records `rect` for `ms` milliseconds and returns the elapsed time.
    qint64 record(VideoGraber &graber, const QRect &rect, const QString &file, bool withAudio,
                  int ms);

    QTemporaryDir dir;
    // One pixel short of 320 x 240 on each side, so every recording of it also passes through the
    // rounding in start() and ends up covering the window exactly.
    const QRect region{100, 100, 319, 239};
    std::unique_ptr<MovingSquareWindow> window;
};

void VideoGraberTest::initTestCase()
{
    QVERIFY(dir.isValid());
    window = std::make_unique<MovingSquareWindow>(QRect(100, 100, 320, 240));
    window->show();
    // Recording before the window is on the screen would capture whatever lies beneath it.
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

void VideoGraberTest::cleanup()
{
    // Qt Test calls this after every test and every data row, failed ones included, so a test that
    // replaced the sound configuration need not restore it on each way out.
    ToneSource::restoreConfig();
}

qint64 VideoGraberTest::record(VideoGraber &graber, const QRect &rect, const QString &file,
                               bool withAudio, int ms)
{
    // The clock covers start() and stop() as well as the wait, so a successful run returns at
    // least about `ms`. A failed start returns -1, which callers tell apart by checking for a
    // value above zero.
    QElapsedTimer clock;
    clock.start();
    if (!graber.start(rect, file, withAudio))
        return -1;
    QTest::qWait(ms);
    graber.stop();
    return clock.elapsed();
}

void VideoGraberTest::recordingOfMovingContentHasAboutDurationTimesFrameRateFrames()
{
    ToneSource::useNoDevices(dir.path());
    const QString file = dir.filePath("moving.flv");
    // The pointer rests over the plain background above the moving square.
    const QPoint pointer(40, 20);
    // The pointer goes to (140, 120) on the screen, which is (40, 20) in the recorded picture. The
    // short wait lets the move take effect before the first frame.
    QCursor::setPos(region.topLeft() + pointer);
    QTest::qWait(100);
    VideoGraber graber;
    // The spies must exist before start(), which already emits both signals.
    QSignalSpy started(&graber, &VideoGraber::startScreencast);
    QSignalSpy stopped(&graber, &VideoGraber::stopScreencast);

    QVERIFY(graber.start(region, file, false));
    QCOMPARE(graber.state(), VideoGraber::RecordingState::Recording);
    QCOMPARE(graber.rect(), QRect(100, 100, 320, 240));
    QCOMPARE(started.count(), 1);
    QCOMPARE(started.at(0).at(0).toString(), file);
    // The rate depends on the machine, so the test reads the interval instead of assuming one: 40
    // to 1000 ms, or 25 down to 1 frame per second. It must be read now, since it is 0 once the
    // recorder is idle.
    const int interval = graber.frameInterval();
    QVERIFY(interval >= 40 && interval <= 1000);
    QElapsedTimer clock;
    clock.start();
    QTest::qWait(3000);
    graber.stop();
    const qint64 elapsed = clock.elapsed();
    QCOMPARE(graber.state(), VideoGraber::RecordingState::Idle);
    QCOMPARE(graber.frameInterval(), 0);
    QCOMPARE(stopped.count(), 2); // one from start(), one now
    QCOMPARE(stopped.at(1).at(0).toString(), file);

    const MediaProbe probe(file);
    QCOMPARE(probe.formatName(), QStringLiteral("flv"));
    QCOMPARE(probe.codec("video"), QStringLiteral("flv1"));
    QCOMPARE(probe.intValue("video", "width"), 320);
    QCOMPARE(probe.intValue("video", "height"), 240);
    QVERIFY(!probe.hasStream("audio"));
    // Whole-number division brings back the rate from the cut-off interval: 1000 / 76 = 13.
    QCOMPARE(qRound(frameRateOf(probe)), 1000 / interval);
    const int frames = probe.packetCount("video");
    // At 40 ms, 3000 ms make 75 frames, and 45 to 77 are accepted. The wide lower margin allows
    // for a slow machine.
    const double expected = double(elapsed) / interval;
    QVERIFY2(frames >= expected * 0.6 && frames <= expected + 2,
             qPrintable(QStringLiteral("%1 frames, %2 expected").arg(frames).arg(expected)));

    const QImage first = QImage::fromData(probe.videoFramePng(1));
    const QImage last = QImage::fromData(probe.videoFramePng(frames - 1));
    QCOMPARE(first.size(), QSize(320, 240));
    // One percent of 320 x 240 is 768 pixels, so isolated differences are not enough to pass as
    // movement.
    QVERIFY2(changedShare(first, last) > 0.01, "the recorded square did not move");

    // The pointer is drawn into every frame.
    const QColor background(20, 40, 120);
    // Looks at the 8 x 12 pixels right of and below the pointer position, where an arrow's body
    // lies, and counts those that clearly differ from the background in red and blue.
    int pointerPixels = 0;
    for (int y = pointer.y(); y < pointer.y() + 12; ++y) {
        for (int x = pointer.x(); x < pointer.x() + 8; ++x) {
            const QColor c = first.pixelColor(x, y);
            if (qAbs(c.red() - background.red()) + qAbs(c.blue() - background.blue()) > 80)
                ++pointerPixels;
        }
    }
    QVERIFY2(pointerPixels > 5, qPrintable(QString::number(pointerPixels)));
}

void VideoGraberTest::startRoundsTheRectangleUp_data()
{
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<QRect>("recorded");
    // A side that is already a multiple of eight still grows by eight, so 88 becomes 96. Others go
    // to the next multiple: 81 to 88 and 100 to 104.
    QTest::newRow("88 x 88 grows to 96 x 96") << QRect(10, 20, 88, 88) << QRect(10, 20, 96, 96);
    QTest::newRow("81 x 100 grows to 88 x 104") << QRect(0, 0, 81, 100) << QRect(0, 0, 88, 104);
    QTest::newRow("3 x 3 grows to the minimum") << QRect(50, 60, 3, 3) << QRect(50, 60, 80, 80);
    // The expected sizes depend on the machine's desktop, so they are worked out here; a width of
    // 1366 would give 1366 / 8 * 8 = 1360.
    const QRect desktop = QGuiApplication::primaryScreen()->virtualGeometry();
    // Rounding up stops at the desktop's edges: there the size is rounded down.
    QTest::newRow("null rectangle is the desktop at the origin")
        << QRect() << QRect(0, 0, desktop.width() / 8 * 8, desktop.height() / 8 * 8);
    // Growing to 104 would pass the right edge, so the width drops to 96. The height has room
    // below and still grows from 88 to 96: each side is rounded on its own.
    QTest::newRow("a region at the right edge is rounded down there")
        << QRect(desktop.width() - 100, 20, 100, 88) << QRect(desktop.width() - 100, 20, 96, 96);
}

void VideoGraberTest::startRoundsTheRectangleUp()
{
    QFETCH(QRect, rect);
    QFETCH(QRect, recorded);
    const QString file = dir.filePath("rounded.flv");
    VideoGraber graber;
    QVERIFY(record(graber, rect, file, false, 1200) > 0);
    // The rectangle stays readable after stop(), and the file must have the same size. The encoder
    // refuses sides that are not multiples of eight, which is why the rounding matters.
    QCOMPARE(graber.rect(), recorded);
    const MediaProbe probe(file);
    QCOMPARE(probe.intValue("video", "width"), recorded.width());
    QCOMPARE(probe.intValue("video", "height"), recorded.height());
}

void VideoGraberTest::soundTrackLastsAsLongAsTheVideo_data()
{
    QTest::addColumn<bool>("mute");
    QTest::newRow("microphone tone is recorded") << false;
    QTest::newRow("muted microphone records silence") << true;
}

void VideoGraberTest::soundTrackLastsAsLongAsTheVideo()
{
    QFETCH(bool, mute);
    // Declared before the tone source so that it is destroyed after it; the folder outlasts its
    // user.
    QTemporaryDir toneDir;
    ToneSource tone(toneDir.path(), 1152);
    QVERIFY(tone.isReady());
    const QString file = dir.filePath(mute ? "muted.flv" : "tone.flv");
    VideoGraber graber;
    graber.setMute(mute);
    QVERIFY(graber.start(region, file, true));
    // This state, and not just the success of start(), shows that a capture device was found and
    // opened.
    QCOMPARE(graber.state(), VideoGraber::RecordingState::RecordingWithSound);
    QTest::qWait(3000);
    graber.stop();

    const MediaProbe probe(file);
    QCOMPARE(probe.codec("video"), QStringLiteral("flv1"));
    QCOMPARE(probe.codec("audio"), QStringLiteral("mp3"));
    // Length from the frame count: 75 packets at 25 per second are 3 s. It may differ from the
    // sound by half a second or a fifth of the video, whichever is more, so by 0.6 s here.
    const double videoSeconds = probe.packetCount("video") / frameRateOf(probe);
    const QVector<qint16> sound = probe.decodedAudio(11025);
    const double audioSeconds = sound.size() / 11025.0;
    QVERIFY2(
        qAbs(audioSeconds - videoSeconds) <= qMax(0.5, videoSeconds * 0.2),
        qPrintable(QStringLiteral("audio %1 s, video %2 s").arg(audioSeconds).arg(videoSeconds)));
    // A muted recording still has a sound track of full length. Its peak may reach 63 instead of
    // having to be exactly 0, because the sound passes through lossy encoding.
    if (mute) {
        QVERIFY2(MediaProbe::peak(sound) < 64,
                 qPrintable(QString::number(MediaProbe::peak(sound))));
    } else {
        QVERIFY(MediaProbe::peak(sound) > 8000);
        const double share = MediaProbe::toneShare(sound, 11025, 440);
        QVERIFY2(share > 0.7, qPrintable(QString::number(share)));
    }
}

void VideoGraberTest::videoIsWrittenWithoutCaptureDevice()
{
    ToneSource::useNoDevices(dir.path());
    const QString file = dir.filePath("no-microphone.flv");
    VideoGraber graber;
    // Without a device start() still succeeds and the recording goes on without sound, so the
    // state is Recording although sound was requested.
    QTest::ignoreMessage(QtDebugMsg, "AUDIO: Audio device not found");
    QVERIFY(graber.start(region, file, true));
    QCOMPARE(graber.state(), VideoGraber::RecordingState::Recording);
    QTest::qWait(1000);
    graber.stop();
    const MediaProbe probe(file);
    QCOMPARE(probe.codec("video"), QStringLiteral("flv1"));
    QVERIFY(probe.packetCount("video") > 0);
}

void VideoGraberTest::startWhileRecordingFinishesTheRunningFileFirst()
{
    const QString first = dir.filePath("first.flv");
    const QString second = dir.filePath("second.flv");
    VideoGraber graber;
    QSignalSpy stopped(&graber, &VideoGraber::stopScreencast);
    QVERIFY(graber.start(region, first, false));
    QTest::qWait(400);
    QVERIFY(graber.start(region, second, false));
    // Each start() first emits a stop: the first call with nothing running, the second for the
    // file it has just finished.
    QCOMPARE(stopped.count(), 2);
    QCOMPARE(stopped.at(1).at(0).toString(), first);
    // The first file is complete while the second is still being written.
    const MediaProbe probe(first);
    QCOMPARE(probe.codec("video"), QStringLiteral("flv1"));
    QVERIFY(probe.packetCount("video") > 0);
    // The name changes over only after the stop signal for the first file, which still carried the
    // old one.
    QCOMPARE(graber.fileName(), second);
    graber.stop();
    QCOMPARE(stopped.count(), 3);
    QCOMPARE(stopped.at(2).at(0).toString(), second);
}

void VideoGraberTest::stopWhileIdleEmitsStopWithTheLastFileName()
{
    VideoGraber graber;
    QSignalSpy stopped(&graber, &VideoGraber::stopScreencast);
    graber.stop();
    QCOMPARE(stopped.count(), 1);
    // Nothing has been recorded, so the last file name is empty, but the signal comes all the
    // same.
    QCOMPARE(stopped.at(0).at(0).toString(), QString());
    QVERIFY(!graber.isRecording());
}

void VideoGraberTest::maximumSizeReachedOnlyAboveANonZeroLimit_data()
{
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<bool>("reached");
    QTest::newRow("no limit") << qint64(0) << false;
    QTest::newRow("one byte") << qint64(1) << true;
    QTest::newRow("far above the recording") << qint64(100000000) << false;
}

void VideoGraberTest::maximumSizeReachedOnlyAboveANonZeroLimit()
{
    QFETCH(qint64, limit);
    QFETCH(bool, reached);
    VideoGraber graber;
    QSignalSpy spy(&graber, &VideoGraber::maximumSizeReached);
    QVERIFY(graber.start(region, dir.filePath("limit.flv"), false));
    // Set while the recording runs, so the limit must take effect without a new start. A limit of
    // 0 means none.
    graber.setMaximumSize(limit);
    QTest::qWait(500);
    const qint64 written = graber.bytesWritten();
    graber.stop();
    QVERIFY(written > 0);
    // The signal may come more than once during the wait, so only its presence is compared.
    QCOMPARE(spy.count() > 0, reached);
    // The count was taken before stop(), which may still add to the file, so the final size can be
    // larger but not smaller.
    QCOMPARE(QFileInfo(dir.filePath("limit.flv")).size() >= written, true);
}

void VideoGraberTest::failedStartLeavesTheRecorderIdle()
{
    VideoGraber graber;
    QSignalSpy started(&graber, &VideoGraber::startScreencast);
    QVERIFY(!graber.start(region, dir.filePath("no-such-folder/x.flv"), false));
    QCOMPARE(started.count(), 0);
    QCOMPARE(graber.state(), VideoGraber::RecordingState::Idle);
    // Events run a little longer, so a timer left behind by the failed start would get the chance
    // to fire and show itself.
    QTest::qWait(200);
}

void VideoGraberTest::frameRateFollowsTheFrameCost_data()
{
    QTest::addColumn<double>("frameMs");
    QTest::addColumn<int>("frameRate");
    // A cost of 0 means nothing was measured; it must give the upper limit and not end in a
    // division by zero.
    QTest::newRow("no measure gives the highest rate") << 0.0 << 25;
    QTest::newRow("a fast frame is held at 25") << 10.0 << 25;
    QTest::newRow("30 ms fill three quarters of 40 ms") << 30.0 << 25;
    // The expected rates match three quarters of a second divided by the frame cost, cut off and
    // held between 1 and 25: 750 / 31 = 24.2 gives 24, 750 / 60 = 12.5 gives 12, and 750 / 5000 =
    // 0.15 is raised to 1.
    QTest::newRow("31 ms") << 31.0 << 24;
    QTest::newRow("60 ms") << 60.0 << 12;
    QTest::newRow("375 ms") << 375.0 << 2;
    QTest::newRow("a very slow frame still records") << 5000.0 << 1;
}

void VideoGraberTest::frameRateFollowsTheFrameCost()
{
    QFETCH(double, frameMs);
    QFETCH(int, frameRate);
    QCOMPARE(VideoGraber::frameRateForFrameCost(frameMs), frameRate);
}

void VideoGraberTest::aSetFrameRateIsKept()
{
    ToneSource::useNoDevices(dir.path());
    const QString file = dir.filePath("ten.flv");
    VideoGraber graber;
    // Set before start(), the rate must be taken as it is instead of one derived from the frame
    // cost, so the interval is 1000 / 10 = 100 ms on any machine.
    graber.setFrameRate(10);
    QVERIFY(graber.start(region, file, false));
    QCOMPARE(graber.frameInterval(), 100);
    QTest::qWait(600);
    graber.stop();

    const MediaProbe probe(file);
    QCOMPARE(qRound(frameRateOf(probe)), 10);
    QVERIFY(probe.packetCount("video") >= 2);
}

void VideoGraberTest::aBlockedRecorderMakesUpTheMissedFrames()
{
    // Frames are numbered at a fixed rate: ticks the timer lets pass while the thread is busy
    // must still become frames, or the video would play faster than it was recorded.
    ToneSource::useNoDevices(dir.path());
    const QString file = dir.filePath("blocked.flv");
    VideoGraber graber;
    graber.setFrameRate(10);
    QVERIFY(graber.start(region, file, false));
    QElapsedTimer clock;
    clock.start();
    QTest::qWait(300);
    // Unlike qWait(), this blocks the thread without handling events, so about 12 frames fall due
    // while no timer can fire.
    QThread::msleep(1200);
    // The recorder needs the event loop again to make up the missed frames before it is stopped.
    QTest::qWait(500);
    graber.stop();
    // The three waits add up to 2000 ms, so about 20 frames are due and 18 to 21 are accepted.
    // Without making up the blocked time there would be only about 8.
    const qint64 due = clock.elapsed() / 100;

    const MediaProbe probe(file);
    const int frames = probe.packetCount("video");
    QVERIFY2(frames >= due - 2 && frames <= due + 1,
             qPrintable(QStringLiteral("%1 frames, %2 due").arg(frames).arg(due)));
}

void VideoGraberTest::anMp4CutByAKillPlaysUpToItsCut()
{
    // A recorder that dies (a crash, a power cut) leaves an MP4 without its closing index; its
    // fragments are written as they complete, so everything up to the last one still plays.
    const QString file = dir.filePath("killed.mp4");
    // The recorder runs as a process of its own, since the kill below would otherwise end the test
    // itself.
    QProcess recorder;
    recorder.start(QStringLiteral(SCREENCASTRECORDER_PATH), {file, QStringLiteral("10")});
    QVERIFY(recorder.waitForStarted(10000));
    // The line tells that recording has begun. Waiting for a complete line keeps readLine() from
    // returning half of it.
    QVERIFY(QTest::qWaitFor([&] { return recorder.canReadLine(); }, 30000));
    QCOMPARE(recorder.readLine().trimmed(), QByteArray("recording"));
    // Key frames, and so fragments, every two seconds: wait until three are on the disk.
    QVERIFY(QTest::qWaitFor([&] { return MediaProbe(file).packetCount("video") >= 60; }, 60000));
    ::kill(pid_t(recorder.processId()), SIGKILL);
    QVERIFY(recorder.waitForFinished(10000));
    // An end by signal counts as a crash. This rules out that the recorder had finished normally
    // and closed its file before the kill arrived.
    QCOMPARE(recorder.exitStatus(), QProcess::CrashExit);

    const MediaProbe probe(file);
    QCOMPARE(probe.codec("video"), QStringLiteral("h264"));
    const int frames = probe.packetCount("video");
    QVERIFY2(frames >= 60, qPrintable(QString::number(frames)));
    // Every frame that is there decodes, without a complaint from the decoder.
    QProcess decoder;
    // The null output makes ffmpeg decode the whole file and write nothing, and at this log level
    // it prints errors only.
    decoder.start(QStringLiteral("ffmpeg"),
                  {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), file,
                   QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")});
    QVERIFY(decoder.waitForFinished(60000));
    QCOMPARE(decoder.exitCode(), 0);
    // Checked besides the exit code because ffmpeg can report damaged frames and still end with 0.
    QCOMPARE(decoder.readAllStandardError().trimmed(), QByteArray());
    // Three fragments of two seconds make 6 s; the limit of 5.9 leaves a small margin for how the
    // length is measured.
    QVERIFY2(probe.streamDuration("video") >= 5.9,
             qPrintable(QString::number(probe.streamDuration("video"))));
}

// Provides the GUI application that the window, the screen geometry and the pointer need. The
// class is declared in this source file, so its moc output has to be included after it.
QTEST_MAIN(VideoGraberTest)
#include "tst_videograber.moc"
