// SPDX-License-Identifier: GPL-3.0-or-later
#include "VideoGraber.h"

#include "AudioGraber.h"
#include "ScreenBackend.h"
#include "ScreenCastFrameSource.h"
#include "ScreenFrameSource.h"
#include "ScreenGrab.h"
#include "VideoEncoder.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr int videoBitRate = 1000000;
constexpr int keyFrameInterval = 20;
constexpr int minimumSide = 80;
constexpr int maximumFrameRate = 25;
// Moments missed in one go beyond this (a suspended machine, a debugger) are not made up.
constexpr int maximumRepeats = 50;
constexpr int maximumFixedFrameRate = 60;
// The first grabs and encodings of a process are slow (caches, the server's first copy, the
// encoder's first key frame): the measure starts after these.
constexpr int warmUpFrames = 3;
constexpr int measuredFrames = 5;
// Share of each frame interval the frame itself may take.
constexpr double frameBudget = 0.75;
// How far the sound may run ahead of or behind the clock before it is put back in step; well
// inside what a viewer notices (about 100 ms).
constexpr int soundSlackMs = 60;
// A source that stalls holds back the mix for at most this long.
constexpr int mixerLagMs = 300;

// The largest multiple of 8 from `origin` that stays within `limit` (exclusive), or `size` when
// `size` already fits or rounding down would go below `minimum`.
int fitToEdge(int origin, int size, int limit, int minimum)
{
    if (origin + size <= limit)
        return size;
    const int fit = (limit - origin) / 8 * 8;
    return fit >= minimum ? fit : size;
}

} // namespace

VideoGraber::VideoGraber(QObject *parent)
    : QObject(parent), audioGraber(std::make_unique<AudioGraber>()),
      desktopGraber(std::make_unique<AudioGraber>())
{
    frameTimer.setTimerType(Qt::PreciseTimer);
    connect(&frameTimer, &QTimer::timeout, this, &VideoGraber::captureFrame);
    desktopGraber->setSource(AudioGraber::Source::DesktopSound);
    connectSource(audioGraber.get(), 0);
    connectSource(desktopGraber.get(), 1);
}

void VideoGraber::connectSource(AudioGraber *source, int which)
{
    // The capture thread reuses its buffer as soon as the signal returns, so the samples are
    // copied right there and the copy travels to this thread, where the encoder lives.
    connect(
        source, &AudioGraber::processBuffer, this,
        [this, which](short int *buff, int size) {
            if (!buff || size <= 0)
                return;
            QByteArray copy(reinterpret_cast<const char *>(buff), size);
            const quint64 recording = generation;
            // When the sound arrived, not when this thread gets to it: a busy moment here must
            // not read as sound that came late.
            QElapsedTimer now;
            now.start();
            const qint64 arrived = now.msecsSinceReference();
            QMetaObject::invokeMethod(
                this,
                [this, copy, recording, which, arrived]() {
                    if (recording == generation)
                        mixInput(which == 0 ? microphoneInput : desktopInput, copy, arrived);
                },
                Qt::QueuedConnection);
        },
        Qt::DirectConnection);
}

VideoGraber::~VideoGraber()
{
    frameTimer.stop();
    audioGraber->stop();
    desktopGraber->stop();
    ++generation;
    encoder.reset();
}

int VideoGraber::frameRateForFrameCost(double milliseconds)
{
    if (milliseconds <= 0)
        return maximumFrameRate;
    const double rate = 1000.0 * frameBudget / milliseconds;
    return static_cast<int>(qBound(1.0, rate, double(maximumFrameRate)));
}

double VideoGraber::measureFrameCost(const QString &fileName)
{
    VideoEncoder trial;
    if (!trial.openTrial(fileName, captureRect.width(), captureRect.height(), videoBitRate,
                         keyFrameInterval, maximumFrameRate)) {
        return -1;
    }
    std::vector<qint64> costs;
    QElapsedTimer clock;
    for (int i = 0; i < warmUpFrames + measuredFrames; ++i) {
        clock.start();
        if (grabAndEncode(trial) < 0)
            return -1;
        if (i >= warmUpFrames)
            costs.push_back(clock.nsecsElapsed());
    }
    std::sort(costs.begin(), costs.end());
    return double(costs[costs.size() / 2]) / 1e6;
}

bool VideoGraber::start(const QRect &rect, const QString &fileName, bool withAudio)
{
    writtenBytes = 0;
    frameCounter = 0;
    stop();
    lastStartError.clear();

    QRect area = rect;
    if (area.isNull()) {
        const QRect desktop = desktopGeometry();
        area = QRect(0, 0, desktop.width(), desktop.height());
    }
    // Rounding up must not carry the recording past the desktop's edge, where it would only add
    // a black band.
    const QRect desktop = desktopGeometry();
    area.setWidth(fitToEdge(area.x(), roundUpToStep8(area.width(), minimumSide),
                            desktop.x() + desktop.width(), minimumSide));
    area.setHeight(fitToEdge(area.y(), roundUpToStep8(area.height(), minimumSide),
                             desktop.y() + desktop.height(), minimumSide));
    captureRect = area;
    currentFileName = fileName;
    if (ScreenBackend::current() == ScreenBackend::Kind::Portal) {
        // The X server (XWayland) shows nothing of the screen here; only the desktop can.
        castFrames = std::make_unique<ScreenCastFrameSource>();
        const bool opened = castFrames->open(captureRect, screenCastToken);
        // A token is good for one session: what the portal gave back replaces it, also when
        // that is nothing.
        if (opened || !castFrames->wasCancelled())
            screenCastToken = castFrames->restoreToken();
        if (!opened) {
            lastStartError = castFrames->error();
            castFrames.reset();
            return false;
        }
    } else {
        frames = std::make_unique<ScreenFrameSource>(captureRect);
    }

    int frameRate = qBound(1, fixedFrameRate, maximumFixedFrameRate);
    if (fixedFrameRate <= 0) {
        const double cost = measureFrameCost(fileName);
        frameRate = cost < 0 ? maximumFrameRate : frameRateForFrameCost(cost);
        qDebug() << "frame cost" << cost << "ms, recording at" << frameRate << "frames per second";
    }

    // The sources start before the file opens, so that the file gets a sound track only when
    // one of them works; what they deliver meanwhile waits in this thread's queue.
    microphoneInput = desktopInput = -1;
    int inputs = 0;
    samplesEncoded = 0;
    if (withAudio) {
        const VideoEncoder::SoundFormat sound = VideoEncoder::soundFormatFor(fileName);
        qDebug() << "AUDIO: samples buff size = " << sound.chunkBytes;
        // Without an audio encoder there is nothing to feed; the sources stay closed.
        if (sound.chunkBytes > 0) {
            soundRate = sound.sampleRate;
            soundFrameBytes = 2 * sound.channels;
            for (AudioGraber *source : {audioGraber.get(), desktopGraber.get()}) {
                const bool wanted = source == audioGraber.get()
                                        ? wantedSources.testFlag(Microphone)
                                        : wantedSources.testFlag(DesktopSound);
                if (!wanted)
                    continue;
                source->setFormat(sound.sampleRate, sound.channels);
                if (!source->start(sound.chunkBytes))
                    continue;
                (source == audioGraber.get() ? microphoneInput : desktopInput) = inputs++;
            }
            mixer.reset(inputs, sound.chunkBytes,
                        sound.sampleRate * soundFrameBytes * mixerLagMs / 1000);
        }
    }

    recordingFrameRate = frameRate;
    encoder = std::make_unique<VideoEncoder>();
    if (!encoder->open(fileName, captureRect.width(), captureRect.height(), videoBitRate,
                       keyFrameInterval, frameRate, inputs > 0)) {
        encoder.reset();
        castFrames.reset();
        audioGraber->stop();
        desktopGraber->stop();
        ++generation;
        return false;
    }
    if (inputs > 0 && encoder->audioChunkBytes() != mixer.chunkBytes()) {
        // The file got no sound track after all.
        audioGraber->stop();
        desktopGraber->stop();
        ++generation;
    }

    emit startScreencast(fileName);
    frameTimer.start(encoder->frameInterval());
    sinceStart.start();
    return true;
}

void VideoGraber::stop()
{
    frameTimer.stop();
    if (audioGraber->isRecording() || desktopGraber->isRecording()) {
        audioGraber->stop();
        desktopGraber->stop();
        // Buffers the sources delivered before they stopped are still queued for this thread;
        // they belong at the end of this file.
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    }
    ++generation;
    if (encoder) {
        qDebug() << "stop capturing " << currentFileName;
        encoder->close();
        encoder.reset();
    }
    frames.reset();
    if (castFrames)
        qDebug() << "the screencast stream delivered" << castFrames->framesReceived()
                 << "pictures for" << frameCounter << "frames";
    castFrames.reset();
    emit stopScreencast(currentFileName);
}

VideoGraber::RecordingState VideoGraber::state() const
{
    if (!encoder)
        return RecordingState::Idle;
    return audioGraber->isRecording() || desktopGraber->isRecording()
               ? RecordingState::RecordingWithSound
               : RecordingState::Recording;
}

VideoGraber::SoundSources VideoGraber::recordedSoundSources() const
{
    SoundSources sources;
    if (encoder && audioGraber->isRecording())
        sources |= Microphone;
    if (encoder && desktopGraber->isRecording())
        sources |= DesktopSound;
    return sources;
}

int VideoGraber::frameInterval() const
{
    return encoder ? encoder->frameInterval() : 0;
}

void VideoGraber::captureFrame()
{
    if (!encoder)
        return;
    // Moments the timer let pass get the previous picture again; the grab goes to the latest.
    // Counted from the exact rate, not the whole milliseconds of frameInterval(): at 24 frames
    // per second a 41 ms step would add a frame every 2.4 seconds and the picture would run
    // ahead of the sound.
    // Rounded, so that a tick that comes a little early still counts for its moment.
    const qint64 due = (sinceStart.elapsed() * recordingFrameRate + 500) / 1000;
    // A tick ahead of its moment (the timer's whole milliseconds are shorter than a frame)
    // waits for the next one.
    if (frameCounter > 0 && frameCounter >= due)
        return;
    for (int repeats = 0; frameCounter + 1 < due && repeats < maximumRepeats; ++repeats) {
        ++frameCounter;
        addWrittenBytes(qMax(0, encoder->repeatVideoFrame()));
        // A receiver of maximumSizeReached() may have stopped the recording.
        if (!encoder)
            return;
    }
    if (frameCounter + 1 < due)
        frameCounter = int(due) - 1;
    ++frameCounter;
    const int bytes = grabAndEncode(*encoder);
    if (bytes < 0) {
        qDebug("can't capture frame");
        // The desktop ended the stream (the user stopped sharing, the session closed): nothing
        // more will come, and the file so far is kept.
        if (castFrames && castFrames->hasEnded()) {
            qDebug() << "the screencast stream ended";
            stop();
        }
        return;
    }
    addWrittenBytes(bytes);
    qDebug() << "frame " << frameCounter << bytes << " bytes";
}

int VideoGraber::grabAndEncode(VideoEncoder &target)
{
    if (castFrames) {
        if (!castFrames->grab())
            return -1;
        return target.encodeVideoFrame(castFrames->constBits(), castFrames->bytesPerLine());
    }
    // The pointer is always part of a recording.
    if (frames && frames->isValid() && frames->grab()) {
        QImage view = frames->image();
        QPainter painter(&view);
        drawCursorOnto(painter, captureRect.x(), captureRect.y());
        painter.end();
        return target.encodeVideoFrame(frames->constBits(), frames->bytesPerLine());
    }

    // Where the screen cannot be read directly, the toolkit's grab is painted into a black image
    // of the full size unless it already is one in a 32-bit format.
    const QPixmap pixmap = grabScreenRect(captureRect, true);
    if (pixmap.isNull())
        return -1;
    QImage image = pixmap.toImage();
    if (image.size() != captureRect.size() ||
        (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32)) {
        QImage frame(captureRect.size(), QImage::Format_ARGB32);
        frame.fill(Qt::black);
        QPainter painter(&frame);
        painter.drawPixmap(0, 0, pixmap);
        painter.end();
        image = frame;
    }
    return target.encodeVideoFrame(image);
}

void VideoGraber::mixInput(int input, const QByteArray &samples, qint64 arrivedMs)
{
    if (!encoder || input < 0)
        return;
    mixer.push(input, samples);
    QByteArray chunk;
    soundArrivedMs = arrivedMs;
    while (encoder && mixer.takeChunk(chunk))
        processAudioBuffer(reinterpret_cast<short int *>(chunk.data()), chunk.size());
    soundArrivedMs = -1;
}

void VideoGraber::processAudioBuffer(short int *buff, int size)
{
    if (!audioGraber || !encoder || !buff || size <= 0)
        return;
    if (muted)
        std::memset(buff, 0, static_cast<size_t>(size));
    if (soundRate <= 0 || soundFrameBytes <= 0) {
        encodeSound(buff, size);
        return;
    }
    // The frames keep to the clock; so does the sound. A source whose clock runs fast, or that
    // delivered a backlog, is trimmed; one that lost sound (an overrun, a busy server) gets
    // silence in the gap, so that what follows plays with its picture.
    const qint64 chunkSamples = size / soundFrameBytes;
    const qint64 sinceFirstFrame = soundArrivedMs >= 0
                                       ? soundArrivedMs - sinceStart.msecsSinceReference()
                                       : sinceStart.elapsed();
    const qint64 due =
        sinceStart.isValid() ? qMax<qint64>(0, sinceFirstFrame) * soundRate / 1000 : 0;
    const qint64 slack = qint64(soundRate) * soundSlackMs / 1000;
    if (samplesEncoded > due + slack + chunkSamples)
        return;
    if (samplesEncoded + chunkSamples < due - slack - chunkSamples) {
        QByteArray silence(size, '\0');
        for (int i = 0;
             i < maximumRepeats * 10 && samplesEncoded + chunkSamples < due - slack - chunkSamples;
             ++i)
            if (!encodeSound(reinterpret_cast<short int *>(silence.data()), size))
                break;
    }
    if (encoder)
        encodeSound(buff, size);
}

bool VideoGraber::encodeSound(short int *buff, int size)
{
    // A receiver of maximumSizeReached() may have stopped the recording.
    if (!encoder)
        return false;
    const int bytes = encoder->encodeAudio(size, buff);
    if (soundFrameBytes > 0)
        samplesEncoded += size / soundFrameBytes;
    addWrittenBytes(bytes);
    return bytes >= 0 && encoder;
}

void VideoGraber::addWrittenBytes(int bytes)
{
    Q_UNUSED(bytes)
    // The encoder counts every packet with the framing its container puts around it (an FLV
    // tag's header and back pointer, an MP4 fragment's tables, a WebM block header). With the
    // small packets of a still screen that framing is a large share of the file, and a limit
    // counted without it would let the file grow past the account's upload limit.
    if (encoder)
        writtenBytes = encoder->bytesInFile();
    if (maximumBytes > 0 && writtenBytes > maximumBytes)
        emit maximumSizeReached();
}
