// SPDX-License-Identifier: GPL-3.0-or-later
#include "MediaProbe.h"
#include "ScreencastFormat.h"
#include "VideoEncoder.h"

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>

namespace {

// A test picture with a square that moves with `index`.
QImage movingSquare(int width, int height, int index, QImage::Format format)
{
    // The constructor leaves the pixels uninitialised, so the fill must come before anything is
    // painted.
    QImage image(width, height, format);
    image.fill(QColor(30, 60, 90));
    QPainter painter(&image);
    // The left edge moves 8 pixels per index and wraps at width - 16, so the square stays inside
    // the picture: at width 160, index 17 gives 136 and index 18 gives 0 again. qMax() keeps the
    // divisor above zero for pictures 16 pixels wide or narrower.
    painter.fillRect((index * 8) % qMax(1, width - 16), height / 3, 16, 16, Qt::yellow);
    return image;
}

// A 440 Hz tone in every channel of `channels`, interleaved, from sample `first` at `rate`.
QVector<short> interleavedTone(int samples, int channels, qint64 first, int rate)
{
    // `samples` counts per channel: 1024 samples in stereo make 2048 shorts, or 4096 bytes.
    QVector<short> chunk(samples * channels);
    // The phase comes from the absolute position first + i, so one chunk continues the wave where
    // the previous one ended. Restarting at zero for each chunk would put jumps into the tone. The
    // amplitude of 12000 stays well within a short.
    for (int i = 0; i < samples; ++i)
        for (int c = 0; c < channels; ++c)
            chunk[i * channels + c] =
                short(12000 * std::sin(2 * M_PI * 440 * double(first + i) / rate));
    return chunk;
}

// One MP3 chunk of a 440 Hz tone continuing from sample `first`.
QVector<short> toneChunk(int samples, qint64 first)
{
    // The rate is fixed at 11025 Hz, so these chunks suit only an encoder whose sound format is
    // mono at that rate, which soundFormatFollowsTheKind() expects of FLV.
    QVector<short> chunk(samples);
    for (int i = 0; i < samples; ++i)
        chunk[i] = short(12000 * std::sin(2 * M_PI * 440 * double(first + i) / 11025));
    return chunk;
}

} // namespace

// Each test drives its own VideoEncoder, and those that produce a file read it back through
// MediaProbe after close(). Qt Test runs the private slots in order of declaration and calls a
// slot once per row of the matching _data() slot.
class VideoEncoderTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void openRefusesSizesThatAreNotMultiplesOfEight_data();
    void openRefusesSizesThatAreNotMultiplesOfEight();
    void flvFileHasFlv1VideoAndMonoMp3AudioAtTheDefaults();
    void packetsAreInterleavedWithTimeStampsFromTheFrameRate();
    void unknownExtensionFallsBackToMpeg();
    void frameIntervalFollowsTheFrameRate_data();
    void frameIntervalFollowsTheFrameRate();
    void wrongImagesAreNotConvertedButStillEncoded_data();
    void wrongImagesAreNotConvertedButStillEncoded();
    void closedEncoderRefusesWorkAndClosesTwiceSafely();
    void unwritableFileFailsToOpen();
    void fileNamesThatLookLikeAddressesAreFiles();
    void kindsAreChosenByNameAndExtension_data();
    void kindsAreChosenByNameAndExtension();
    void soundFormatFollowsTheKind_data();
    void soundFormatFollowsTheKind();
    void eachKindHoldsItsCodecsAndCountsItsFraming_data();
    void eachKindHoldsItsCodecsAndCountsItsFraming();

private:
    // Shared by all tests and removed with its contents when the test object goes. Rows of one
    // test may reuse a file name, so a row can meet the file of the row before it.
    QTemporaryDir dir;
};

void VideoEncoderTest::initTestCase()
{
    // A failure here makes Qt Test skip all the test functions, which could not write their files
    // anyway.
    QVERIFY(dir.isValid());
}

void VideoEncoderTest::openRefusesSizesThatAreNotMultiplesOfEight_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    // The first two rows break one side each: 100 leaves 4 when divided by 8, and 81 leaves 1,
    // while the other side is valid. Zero is a multiple of eight, so its row shows that an empty
    // size is refused as well.
    QTest::newRow("width 100") << 100 << 80;
    QTest::newRow("height 81") << 88 << 81;
    QTest::newRow("zero size") << 0 << 0;
}

void VideoEncoderTest::openRefusesSizesThatAreNotMultiplesOfEight()
{
    QFETCH(int, width);
    QFETCH(int, height);
    VideoEncoder encoder;
    // The expected message must be announced before the call that prints it. The text has to match
    // exactly, line break included, and the test fails if it does not appear.
    QTest::ignoreMessage(QtDebugMsg, "Invalid size\n");
    QVERIFY(!encoder.open(dir.filePath("refused.flv"), width, height, 1000000, 20, 10, false));
    QVERIFY(!encoder.isOpen());
    // The size must be checked before the file is created. As the rows share this name, a file
    // left by one row would also fail the next.
    QVERIFY(!QFile::exists(dir.filePath("refused.flv")));
}

void VideoEncoderTest::flvFileHasFlv1VideoAndMonoMp3AudioAtTheDefaults()
{
    const QString file = dir.filePath("defaults.flv");
    VideoEncoder encoder;
    // Before open() there is no audio stream, and the chunk size is 0. A caller must therefore ask
    // for it after opening, as the code below does.
    QCOMPARE(encoder.audioChunkBytes(), 0);
    QVERIFY(encoder.open(file, 160, 96, 1000000, 20, 10, true));
    QVERIFY(encoder.isOpen());
    // MPEG-2.5 layer III frames hold 576 samples of 16 bits.
    QCOMPARE(encoder.audioChunkBytes(), 1152);

    // Two seconds: 20 frames at 10 per second and the same length of sound.
    const int samplesPerChunk = encoder.audioChunkBytes() / 2;
    // Sound samples sent so far. The count serves both as the start position of the next chunk and
    // as the measure of how far the sound has come.
    qint64 samples = 0;
    int written = 0;
    for (int frame = 0; frame < 20; ++frame) {
        // The result is a byte count, and 0 is allowed for a single frame. Only a negative value
        // means failure, so the total is checked after the loop instead.
        const int bytes =
            encoder.encodeVideoFrame(movingSquare(160, 96, frame, QImage::Format_RGB32));
        QVERIFY(bytes >= 0);
        written += bytes;
        // Sound is sent in whole chunks until it reaches the end of the current frame. After frame
        // 0 the target is 11025 / 10 = 1102 samples, which takes two chunks of 576 (1152). After
        // frame 19 it is 22050, reached with 39 chunks or 22464 samples.
        while (samples < (frame + 1) * 11025 / 10) {
            const QVector<short> chunk = toneChunk(samplesPerChunk, samples);
            written += encoder.encodeAudio(encoder.audioChunkBytes(), chunk.constData());
            samples += samplesPerChunk;
        }
    }
    QVERIFY(written > 0);
    // The file has to be finished before it is probed, so close() comes first.
    encoder.close();
    QVERIFY(!encoder.isOpen());

    const MediaProbe probe(file);
    QVERIFY(probe.isValid());
    QCOMPARE(probe.formatName(), QStringLiteral("flv"));
    QCOMPARE(probe.codec("video"), QStringLiteral("flv1"));
    QCOMPARE(probe.intValue("video", "width"), 160);
    QCOMPARE(probe.intValue("video", "height"), 96);
    QCOMPARE(probe.packetCount("video"), 20);
    QCOMPARE(probe.codec("audio"), QStringLiteral("mp3"));
    QCOMPARE(probe.intValue("audio", "sample_rate"), 11025);
    QCOMPARE(probe.intValue("audio", "channels"), 1);
    QCOMPARE(probe.intValue("audio", "bit_rate"), 8000);

    const QVector<qint16> sound = probe.decodedAudio(11025);
    // The decoded length may differ from the 22464 samples sent by less than 2205, a fifth of a
    // second, since MP3 encoding adds delay and padding.
    QVERIFY2(std::abs(sound.size() - samples) < 11025 / 5,
             qPrintable(QString::number(sound.size())));
    // Length alone would also accept silence or noise, so most of the decoded sound must lie at
    // the tone's 440 Hz.
    QVERIFY(MediaProbe::toneShare(sound, 11025, 440) > 0.7);
}

void VideoEncoderTest::packetsAreInterleavedWithTimeStampsFromTheFrameRate()
{
    const QString file = dir.filePath("interleaved.flv");
    VideoEncoder encoder;
    // At 5 frames per second a frame lasts 0.2 s or 2205 samples, so four chunks of 576 follow the
    // first frame. That gives the muxer several audio packets to place between two pictures.
    QVERIFY(encoder.open(file, 80, 80, 1000000, 20, 5, true));
    qint64 samples = 0;
    for (int frame = 0; frame < 10; ++frame) {
        encoder.encodeVideoFrame(movingSquare(80, 80, frame, QImage::Format_ARGB32));
        while (samples < (frame + 1) * 11025 / 5) {
            const QVector<short> chunk = toneChunk(576, samples);
            encoder.encodeAudio(1152, chunk.constData());
            samples += 576;
        }
    }
    encoder.close();

    const auto packets = MediaProbe(file).packetTimes();
    QVector<double> video;
    // Starting at -1 lets the first packet pass the order check whether its time is zero or
    // slightly above.
    double last = -1;
    for (const auto &p : packets) {
        if (p.first == QLatin1String("video"))
            video.append(p.second);
        // The muxer interleaves: time stamps never go back by more than one audio frame.
        QVERIFY2(p.second >= last - 0.06, qPrintable(QString::number(p.second)));
        // Keeping the largest time so far, not the previous one, stops several small steps back
        // from adding up unnoticed. One audio frame lasts 576 / 11025 = 0.052 s, just under the
        // 0.06 s allowed.
        last = qMax(last, p.second);
    }
    QCOMPARE(video.size(), 10);
    // Frames follow each other at 1 / frame rate. (The whole video may start a little late: the
    // muxer shifts both streams so that the MP3 encoder's priming samples start at zero.)
    for (int i = 0; i < video.size(); ++i)
        QVERIFY2(qAbs(video[i] - video[0] - i * 0.2) < 0.002,
                 qPrintable(QStringLiteral("frame %1 at %2 s").arg(i).arg(video[i])));
}

void VideoEncoderTest::unknownExtensionFallsBackToMpeg()
{
    const QString file = dir.filePath("recording.unknownext");
    VideoEncoder encoder;
    QTest::ignoreMessage(QtDebugMsg,
                         "Could not deduce output format from file extension: using MPEG.\n");
    // The fallback message is printed during open(). The MPEG video standards allow only a fixed
    // set of frame rates, and 25 is one of them, unlike the 5 or 10 used in other tests.
    QVERIFY(encoder.open(file, 80, 80, 1000000, 20, 25, false));
    for (int frame = 0; frame < 5; ++frame)
        QVERIFY(encoder.encodeVideoFrame(movingSquare(80, 80, frame, QImage::Format_RGB32)) >= 0);
    encoder.close();
    const MediaProbe probe(file);
    QCOMPARE(probe.formatName(), QStringLiteral("mpeg"));
    QVERIFY(probe.hasStream("video"));
}

void VideoEncoderTest::frameIntervalFollowsTheFrameRate_data()
{
    QTest::addColumn<int>("frameRate");
    QTest::addColumn<int>("interval");
    QTest::newRow("one frame per second") << 1 << 1000;
    // The interval is in whole milliseconds and cut off, not rounded: 1000 / 13 = 76.9 becomes 76.
    QTest::newRow("13 frames per second") << 13 << 76;
    QTest::newRow("25 frames per second") << 25 << 40;
}

void VideoEncoderTest::frameIntervalFollowsTheFrameRate()
{
    QFETCH(int, frameRate);
    QFETCH(int, interval);
    VideoEncoder encoder;
    // A closed encoder reports 40 ms, which equals 25 frames per second. The last check expects
    // the same value after close(), so the rate of one recording does not leak into the idle
    // state.
    QCOMPARE(encoder.frameInterval(), 40);
    QVERIFY(encoder.open(dir.filePath("interval.flv"), 80, 80, 1000000, 20, frameRate, false));
    QCOMPARE(encoder.frameInterval(), interval);
    QCOMPARE(encoder.audioChunkBytes(), 0);
    encoder.close();
    QCOMPARE(encoder.frameInterval(), 40);
}

void VideoEncoderTest::wrongImagesAreNotConvertedButStillEncoded_data()
{
    QTest::addColumn<QImage>("image");
    QTest::addColumn<QString>("message");
    // Each row breaks one condition only. This image has the right format but is 80 x 88 where the
    // encoder expects 96 x 80; the other has the right size but 24 bits per pixel.
    QTest::newRow("smaller image")
        << movingSquare(80, 88, 0, QImage::Format_RGB32) << QStringLiteral("Wrong image size!");
    QTest::newRow("24-bit image") << movingSquare(96, 80, 0, QImage::Format_RGB888)
                                  << QStringLiteral("Wrong image format");
}

void VideoEncoderTest::wrongImagesAreNotConvertedButStillEncoded()
{
    QFETCH(QImage, image);
    QFETCH(QString, message);
    const QString file = dir.filePath("wrong.flv");
    VideoEncoder encoder;
    QVERIFY(encoder.open(file, 96, 80, 1000000, 20, 10, false));
    // Index 3 puts the square at x = 24, while the wrong images have it at x = 0. The two can thus
    // be told apart in the decoded picture.
    QVERIFY(encoder.encodeVideoFrame(movingSquare(96, 80, 3, QImage::Format_RGB32)) > 0);
    QTest::ignoreMessage(QtDebugMsg, qPrintable(message));
    QVERIFY(encoder.encodeVideoFrame(image) > 0);
    encoder.close();

    // The refused image repeats the picture before it.
    const MediaProbe probe(file);
    // The refused image still counts as a frame, so the video keeps its length.
    QCOMPARE(probe.packetCount("video"), 2);
    const QImage first = QImage::fromData(probe.videoFramePng(0));
    const QImage second = QImage::fromData(probe.videoFramePng(1));
    QVERIFY(!first.isNull());
    QCOMPARE(second.size(), first.size());
    // The middle of the 16 pixel square: it spans x 24 to 39 and y 26 to 41, so the point (32, 34)
    // lies away from the edges, where compression blurs the colours.
    const QColor a = first.pixelColor(24 + 8, 80 / 3 + 8);
    const QColor b = second.pixelColor(24 + 8, 80 / 3 + 8);
    // The limits leave room for lossy compression of yellow (255, 255, 0), yet the background (30,
    // 60, 90) fails them.
    QVERIFY(a.red() > 150 && a.green() > 150 && a.blue() < 100);
    QVERIFY(qAbs(a.red() - b.red()) < 30 && qAbs(a.blue() - b.blue()) < 30);
}

void VideoEncoderTest::closedEncoderRefusesWorkAndClosesTwiceSafely()
{
    VideoEncoder encoder;
    // Closing an encoder that was never opened must do nothing harmful.
    encoder.close();
    const QImage image = movingSquare(80, 80, 0, QImage::Format_RGB32);
    const QVector<short> chunk = toneChunk(576, 0);
    // Refused video returns -1 because 0 is a valid result for an accepted frame. Refused sound
    // returns 0, so a running byte total is not disturbed.
    QCOMPARE(encoder.encodeVideoFrame(image), -1);
    QCOMPARE(encoder.encodeAudio(1152, chunk.constData()), 0);

    QVERIFY(encoder.open(dir.filePath("twice.flv"), 80, 80, 1000000, 20, 10, false));
    // Without an audio stream, sound is ignored.
    QCOMPARE(encoder.encodeAudio(1152, chunk.constData()), 0);
    QVERIFY(encoder.encodeVideoFrame(image) > 0);
    encoder.close();
    encoder.close();
    QCOMPARE(encoder.encodeVideoFrame(image), -1);
    const MediaProbe probe(dir.filePath("twice.flv"));
    QVERIFY(probe.isValid());
    // Exactly one packet shows that the frames refused before open() and after close() left no
    // trace in the file.
    QCOMPARE(probe.packetCount("video"), 1);
    QVERIFY(!probe.hasStream("audio"));
}

void VideoEncoderTest::unwritableFileFailsToOpen()
{
    // The folder does not exist, and open() is expected to fail instead of creating it.
    const QString file = dir.filePath("missing-folder/recording.flv");
    VideoEncoder encoder;
    QTest::ignoreMessage(QtDebugMsg,
                         qPrintable(QStringLiteral("Could not open \"%1\"\n").arg(file)));
    QVERIFY(!encoder.open(file, 80, 80, 1000000, 20, 10, true));
    QVERIFY(!encoder.isOpen());
    // Sound was requested, yet the chunk size must stay 0, as for an encoder that was never
    // opened.
    QCOMPARE(encoder.audioChunkBytes(), 0);
}

void VideoEncoderTest::fileNamesThatLookLikeAddressesAreFiles()
{
    const QString previous = QDir::currentPath();
    // FFmpeg takes a leading "pipe:" as a protocol, here standard output. The name must be
    // relative for that prefix to come first, so the working directory moves into the test folder.
    QVERIFY(QDir::setCurrent(dir.path()));
    VideoEncoder encoder;
    // The result is checked only after the directory has been restored. A failing QVERIFY returns
    // at once and would leave the whole process in the test folder for the tests that follow.
    const bool opened = encoder.open(QStringLiteral("pipe:1.flv"), 80, 80, 1000000, 20, 10, false);
    if (opened)
        encoder.encodeVideoFrame(movingSquare(80, 80, 0, QImage::Format_RGB32));
    encoder.close();
    QDir::setCurrent(previous);
    QVERIFY(opened);
    QCOMPARE(MediaProbe(dir.filePath("pipe:1.flv")).codec("video"), QStringLiteral("flv1"));
}

void VideoEncoderTest::kindsAreChosenByNameAndExtension_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("isFileName");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("known");
    QTest::newRow("stored flv") << "flv" << false << "flv" << true;
    // Capitals and surrounding blanks in a stored name are expected not to matter.
    QTest::newRow("stored MP4 in capitals") << " MP4" << false << "mp4" << true;
    QTest::newRow("stored webm") << "webm" << false << "webm" << true;
    QTest::newRow("stored nonsense is flv") << "avi" << false << "flv" << true;
    QTest::newRow("empty setting is flv") << "" << false << "flv" << true;
    QTest::newRow("file ending .mp4") << "/t/Screencast 1.mp4" << true << "mp4" << true;
    QTest::newRow("file ending .WebM") << "/t/a.WebM" << true << "webm" << true;
    QTest::newRow("file ending .flv") << "/t/a.flv" << true << "flv" << true;
    // Both an unknown file ending and an unknown stored name give FLV, but only the lookup by file
    // name reports that it had to fall back.
    QTest::newRow("file ending .mkv is unknown") << "/t/a.mkv" << true << "flv" << false;
}

void VideoEncoderTest::kindsAreChosenByNameAndExtension()
{
    QFETCH(QString, name);
    QFETCH(bool, isFileName);
    QFETCH(QString, kind);
    QFETCH(bool, known);
    // Starts as true because forName() has no such report; rows with a stored name therefore
    // expect true.
    bool wasKnown = true;
    const ScreencastFormat format = isFileName ? ScreencastFormat::forFileName(name, &wasKnown)
                                               : ScreencastFormat::forName(name);
    QCOMPARE(format.name, kind);
    QCOMPARE(wasKnown, known);
}

void VideoEncoderTest::soundFormatFollowsTheKind_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("chunkBytes");
    // MP3 frames of 576 samples at this rate; AAC frames of 1024; Opus frames of 20 ms.
    QTest::newRow("flv: mono MP3 at 11025 Hz") << "a.flv" << 11025 << 1 << 1152;
    // Chunk bytes cover all channels at 2 bytes a sample: 1024 x 2 x 2 = 4096 for AAC. For Opus,
    // 20 ms at 48000 Hz are 960 samples, and 960 x 2 x 2 = 3840.
    QTest::newRow("mp4: stereo AAC at 48 kHz") << "a.mp4" << 48000 << 2 << 4096;
    QTest::newRow("webm: stereo Opus at 48 kHz") << "a.webm" << 48000 << 2 << 3840;
}

void VideoEncoderTest::soundFormatFollowsTheKind()
{
    QFETCH(QString, fileName);
    QFETCH(int, rate);
    QFETCH(int, channels);
    QFETCH(int, chunkBytes);
    // The format can be asked for without an encoder. It must agree with what an opened encoder
    // reports, or sound prepared beforehand would not fit.
    const VideoEncoder::SoundFormat sound = VideoEncoder::soundFormatFor(dir.filePath(fileName));
    QCOMPARE(sound.sampleRate, rate);
    QCOMPARE(sound.channels, channels);
    QCOMPARE(sound.chunkBytes, chunkBytes);
    VideoEncoder encoder;
    QVERIFY(encoder.open(dir.filePath(fileName), 80, 80, 1000000, 20, 10, true));
    QCOMPARE(encoder.audioChunkBytes(), chunkBytes);
    QCOMPARE(encoder.audioSampleRate(), rate);
    QCOMPARE(encoder.audioChannels(), channels);
}

void VideoEncoderTest::eachKindHoldsItsCodecsAndCountsItsFraming_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("container");
    QTest::addColumn<QString>("videoCodec");
    QTest::addColumn<QString>("audioCodec");
    QTest::newRow("flv: Sorenson and MP3") << "kind.flv"
                                           << "flv"
                                           << "flv1"
                                           << "mp3";
    QTest::newRow("mp4: H.264 and AAC") << "kind.mp4"
                                        << "mp4"
                                        << "h264"
                                        << "aac";
    QTest::newRow("webm: VP8 and Opus") << "kind.webm"
                                        << "webm"
                                        << "vp8"
                                        << "opus";
}

void VideoEncoderTest::eachKindHoldsItsCodecsAndCountsItsFraming()
{
    QFETCH(QString, fileName);
    QFETCH(QString, container);
    QFETCH(QString, videoCodec);
    QFETCH(QString, audioCodec);
    const QString file = dir.filePath(fileName);
    VideoEncoder encoder;
    const int fps = 10;
    QVERIFY(encoder.open(file, 320, 240, 1000000, 20, fps, true));
    const int rate = encoder.audioSampleRate();
    const int channels = encoder.audioChannels();
    // Samples per channel in one chunk: 4096 / (2 x 2) = 1024 for MP4 and 1152 / (2 x 1) = 576 for
    // FLV.
    const int chunkSamples = encoder.audioChunkBytes() / (2 * channels);
    // A chunk of zero samples would never advance the sound, and the inner loop below would not
    // end.
    QVERIFY(chunkSamples > 0);
    // Three seconds of picture and sound.
    qint64 samples = 0;
    for (int frame = 0; frame < 3 * fps; ++frame) {
        QVERIFY(encoder.encodeVideoFrame(movingSquare(320, 240, frame, QImage::Format_RGB32)) >= 0);
        // Multiplying before dividing keeps the rounding from adding up: at 11025 Hz, 30 frames
        // give 33075 samples, where 30 times the rounded 1102 would give 33060.
        while (samples < qint64(frame + 1) * rate / fps) {
            const QVector<short> chunk = interleavedTone(chunkSamples, channels, samples, rate);
            encoder.encodeAudio(encoder.audioChunkBytes(), chunk.constData());
            samples += chunkSamples;
        }
    }
    encoder.close();
    // Read after close(), so that what is written while finishing the file is counted too. The
    // count must outlive the open state.
    const qint64 counted = encoder.bytesInFile();
    const qint64 size = QFileInfo(file).size();

    const MediaProbe probe(file);
    QVERIFY(probe.isValid());
    // The probe may list several names for one container family, such as "matroska,webm", so the
    // expected name only has to be among them.
    QVERIFY2(probe.formatName().contains(container), qPrintable(probe.formatName()));
    QCOMPARE(probe.codec("video"), videoCodec);
    QCOMPARE(probe.intValue("video", "width"), 320);
    QCOMPARE(probe.intValue("video", "height"), 240);
    QCOMPARE(probe.codec("audio"), audioCodec);
    // A video encoder may hold frames back. Finding all 30 shows that close() wrote out those
    // still waiting.
    QCOMPARE(probe.packetCount("video"), 3 * fps);
    const double duration = probe.duration();
    QVERIFY2(duration > 2.8 && duration < 3.3, qPrintable(QString::number(duration)));
    const QVector<qint16> sound = probe.decodedAudio(rate);
    const double share = MediaProbe::toneShare(sound, rate, 440);
    QVERIFY2(share > 0.7, qPrintable(QString::number(share)));

    // What the encoder counted for the size limit is the file's size, framing included, within
    // a small margin either way.
    qDebug() << fileName << "counted" << counted << "bytes, file" << size << "bytes";
    // The margin is 5 percent of the file but at least 1024 bytes: a file of 100000 bytes may be
    // off by 5000, one of 10000 by 1024.
    QVERIFY2(qAbs(counted - size) <= qMax<qint64>(1024, size / 20),
             qPrintable(QStringLiteral("counted %1, file %2").arg(counted).arg(size)));
}

QTEST_MAIN(VideoEncoderTest)
#include "tst_videoencoder.moc"
