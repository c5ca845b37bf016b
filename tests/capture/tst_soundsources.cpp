// SPDX-License-Identifier: GPL-3.0-or-later
// Screencast sound from a real sound server: the desktop's own sound (the default output's
// monitor), the server's microphone, both mixed, and the mute switch over the whole mix.
#include "AudioGraber.h"
#include "MediaProbe.h"
#include "SoundServer.h"
#include "VideoGraber.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QRect region(40, 40, 160, 120);

// Decoded sound of a recording, at its own rate.
struct Track
{
    QVector<qint16> samples;
    int rate = 0;
    double seconds() const { return rate > 0 ? samples.size() / double(rate) : 0; }
    QVector<qint16> between(double from, double to) const
    {
        const int a = qBound(0, int(from * rate), samples.size());
        const int b = qBound(a, int(to * rate), samples.size());
        return samples.mid(a, b - a);
    }
};

Track soundOf(const MediaProbe &probe)
{
    Track track;
    track.rate = probe.intValue("audio", "sample_rate");
    if (track.rate > 0)
        track.samples = probe.decodedAudio(track.rate);
    return track;
}

// Waits until the recorder has `seconds` of frames, without a fixed sleep.
bool recordFor(VideoGraber &graber, double seconds)
{
    QElapsedTimer clock;
    clock.start();
    return QTest::qWaitFor([&] { return clock.elapsed() >= seconds * 1000; },
                           int(seconds * 1000) + 5000) &&
           graber.isRecording();
}

} // namespace

class SoundSourcesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void desktopSoundIsRecordedAtItsPitch_data();
    void desktopSoundIsRecordedAtItsPitch();
    void microphoneIsTheServersInput();
    void bothSourcesAreMixed();
    void muteSilencesTheWholeMixFromThatMoment();
    void aServerWithoutMicrophoneOffersOnlyTheDesktopSound();

private:
    QTemporaryDir dir;
    std::unique_ptr<SoundServer> server;
};

void SoundSourcesTest::initTestCase()
{
    QVERIFY(dir.isValid());
    server = std::make_unique<SoundServer>(true);
    QVERIFY2(server->isReady(), qPrintable(server->log()));
    QVERIFY(AudioGraber::isAvailable(AudioGraber::Source::Microphone));
    QVERIFY(AudioGraber::isAvailable(AudioGraber::Source::DesktopSound));
}

void SoundSourcesTest::cleanup()
{
    if (server)
        server->silence();
}

void SoundSourcesTest::desktopSoundIsRecordedAtItsPitch_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("audioCodec");
    QTest::newRow("flv: MP3") << "desktop.flv"
                              << "mp3";
    QTest::newRow("mp4: AAC") << "desktop.mp4"
                              << "aac";
    QTest::newRow("webm: Opus") << "desktop.webm"
                                << "opus";
}

void SoundSourcesTest::desktopSoundIsRecordedAtItsPitch()
{
    QFETCH(QString, fileName);
    QFETCH(QString, audioCodec);
    const QString file = dir.filePath(fileName);
    QVERIFY(server->play(QStringLiteral("speakers"), 880, 20));
    VideoGraber graber;
    graber.setSoundSources(VideoGraber::DesktopSound);
    QVERIFY(graber.start(region, file, true));
    QCOMPARE(graber.recordedSoundSources(), VideoGraber::SoundSources(VideoGraber::DesktopSound));
    QVERIFY(recordFor(graber, 3));
    graber.stop();

    const MediaProbe probe(file);
    QCOMPARE(probe.codec("audio"), audioCodec);
    const Track sound = soundOf(probe);
    QVERIFY2(sound.seconds() > 2.5, qPrintable(QString::number(sound.seconds())));
    // The tone, at its pitch, over the recording (its first moments may precede the player).
    const QVector<qint16> middle = sound.between(1.0, sound.seconds() - 0.3);
    // (On a loaded machine the server may lose a moment of sound now and then.)
    const double share = MediaProbe::toneShare(middle, sound.rate, 880);
    QVERIFY2(share > 0.5, qPrintable(QString::number(share)));
    QVERIFY(MediaProbe::toneShare(middle, sound.rate, 440) < 0.05);
    // Sound and picture end together: the sound keeps to the clock of the frames. (Some
    // containers give the last frame no duration: one frame's time is allowed for it.)
    const double picture = probe.streamDuration("video");
    const double heard = probe.streamDuration("audio");
    const QStringList rate =
        probe.stream("video").value(QStringLiteral("r_frame_rate")).toString().split('/');
    const double frame =
        rate.size() == 2 && rate[0].toDouble() > 0 ? rate[1].toDouble() / rate[0].toDouble() : 1.0;
    QVERIFY2(qAbs(picture - heard) < 0.2 + frame,
             qPrintable(QStringLiteral("video %1 s, audio %2 s").arg(picture).arg(heard)));
}

void SoundSourcesTest::microphoneIsTheServersInput()
{
    const QString file = dir.filePath("microphone.mp4");
    QVERIFY(server->play(QStringLiteral("microphone_feed"), 440, 20));
    // Played into the output as well: the microphone alone must not pick it up.
    QVERIFY(server->play(QStringLiteral("speakers"), 880, 20));
    VideoGraber graber;
    graber.setSoundSources(VideoGraber::Microphone);
    QVERIFY(graber.start(region, file, true));
    QCOMPARE(graber.recordedSoundSources(), VideoGraber::SoundSources(VideoGraber::Microphone));
    QVERIFY(recordFor(graber, 3));
    graber.stop();

    const Track sound = soundOf(MediaProbe(file));
    const QVector<qint16> middle = sound.between(1.0, sound.seconds() - 0.3);
    const double share = MediaProbe::toneShare(middle, sound.rate, 440);
    QVERIFY2(share > 0.5, qPrintable(QString::number(share)));
    QVERIFY(MediaProbe::toneShare(middle, sound.rate, 880) < 0.05);
}

void SoundSourcesTest::bothSourcesAreMixed()
{
    const QString file = dir.filePath("both.webm");
    QVERIFY(server->play(QStringLiteral("microphone_feed"), 440, 20));
    QVERIFY(server->play(QStringLiteral("speakers"), 880, 20));
    VideoGraber graber;
    graber.setSoundSources(VideoGraber::Microphone | VideoGraber::DesktopSound);
    QVERIFY(graber.start(region, file, true));
    QCOMPARE(graber.recordedSoundSources(),
             VideoGraber::SoundSources(VideoGraber::Microphone | VideoGraber::DesktopSound));
    QVERIFY(recordFor(graber, 3));
    graber.stop();

    const Track sound = soundOf(MediaProbe(file));
    const QVector<qint16> middle = sound.between(1.0, sound.seconds() - 0.3);
    const double voice = MediaProbe::toneShare(middle, sound.rate, 440);
    const double desktop = MediaProbe::toneShare(middle, sound.rate, 880);
    // Two tones of the same strength: about half the energy each.
    QVERIFY2(voice > 0.25 && desktop > 0.25,
             qPrintable(QStringLiteral("440 Hz %1, 880 Hz %2").arg(voice).arg(desktop)));
    QVERIFY2(voice + desktop > 0.6, qPrintable(QString::number(voice + desktop)));
}

void SoundSourcesTest::muteSilencesTheWholeMixFromThatMoment()
{
    const QString file = dir.filePath("muted.mp4");
    QVERIFY(server->play(QStringLiteral("microphone_feed"), 440, 20));
    QVERIFY(server->play(QStringLiteral("speakers"), 880, 20));
    VideoGraber graber;
    graber.setSoundSources(VideoGraber::Microphone | VideoGraber::DesktopSound);
    QVERIFY(graber.start(region, file, true));
    QElapsedTimer clock;
    clock.start();
    QVERIFY(recordFor(graber, 3));
    const double mutedAt = clock.elapsed() / 1000.0;
    graber.setMute(true);
    QVERIFY(recordFor(graber, 2));
    graber.stop();

    const Track sound = soundOf(MediaProbe(file));
    QVERIFY2(sound.seconds() > mutedAt + 1.5, qPrintable(QString::number(sound.seconds())));
    // Both tones before the switch; silence a moment after it (what was already captured when
    // it was pressed is still heard), to the end.
    const QVector<qint16> before = sound.between(0.8, mutedAt - 0.2);
    // Each tone is heard (a missing one gives about 0); on a loaded machine one source may drop
    // out for a moment and the mix fills that with silence, so the shares are not held to half.
    const double microphone = MediaProbe::toneShare(before, sound.rate, 440);
    const double desktop = MediaProbe::toneShare(before, sound.rate, 880);
    QVERIFY2(microphone > 0.15, qPrintable(QString::number(microphone)));
    QVERIFY2(desktop > 0.15, qPrintable(QString::number(desktop)));
    const QVector<qint16> after = sound.between(mutedAt + 0.3, sound.seconds());
    QVERIFY2(MediaProbe::peak(after) < 64, qPrintable(QString::number(MediaProbe::peak(after))));
}

void SoundSourcesTest::aServerWithoutMicrophoneOffersOnlyTheDesktopSound()
{
    // A server whose only input is the monitor of its output: that is no microphone.
    server.reset();
    SoundServer bare(false);
    QVERIFY2(bare.isReady(), qPrintable(bare.log()));
    QVERIFY(!AudioGraber::isAvailable(AudioGraber::Source::Microphone));
    QVERIFY(AudioGraber::isAvailable(AudioGraber::Source::DesktopSound));

    const QString file = dir.filePath("no-microphone.webm");
    VideoGraber graber;
    graber.setSoundSources(VideoGraber::Microphone);
    QTest::ignoreMessage(QtDebugMsg, "AUDIO: Audio device not found");
    QVERIFY(graber.start(region, file, true));
    QCOMPARE(graber.state(), VideoGraber::RecordingState::Recording);
    QCOMPARE(graber.recordedSoundSources(), VideoGraber::SoundSources());
    QVERIFY(recordFor(graber, 1));
    graber.stop();
    const MediaProbe probe(file);
    QCOMPARE(probe.codec("video"), QStringLiteral("vp8"));
    // No empty sound track that a player would wait for.
    QVERIFY(!probe.hasStream("audio"));
}

QTEST_MAIN(SoundSourcesTest)
#include "tst_soundsources.moc"
