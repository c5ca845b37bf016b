// SPDX-License-Identifier: GPL-3.0-or-later
#include "VideoGraber.h"

#include "AudioGraber.h"
#include "ScreenGrab.h"
#include "VideoEncoder.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <cstring>

namespace {

constexpr int videoBitRate = 1000000;
constexpr int keyFrameInterval = 20;
constexpr int minimumSide = 80;
// Painting the frame into an image and encoding it take about this long on top of the grab.
constexpr qint64 frameOverheadMs = 75;
constexpr int maximumFrameRate = 25;

} // namespace

VideoGraber::VideoGraber(QObject *parent)
    : QObject(parent), audioGraber(std::make_unique<AudioGraber>())
{
    frameTimer.setTimerType(Qt::PreciseTimer);
    connect(&frameTimer, &QTimer::timeout, this, &VideoGraber::captureFrame);

    // The capture thread reuses its buffer as soon as the signal returns, so the samples are
    // copied right there and the copy travels to this thread, where the encoder lives.
    connect(
        audioGraber.get(), &AudioGraber::processBuffer, this,
        [this](short int *buff, int size) {
            if (!buff || size <= 0)
                return;
            QByteArray copy(reinterpret_cast<const char *>(buff), size);
            const quint64 recording = generation;
            QMetaObject::invokeMethod(
                this,
                [this, copy, recording]() mutable {
                    if (recording == generation)
                        processAudioBuffer(reinterpret_cast<short int *>(copy.data()), copy.size());
                },
                Qt::QueuedConnection);
        },
        Qt::DirectConnection);
}

VideoGraber::~VideoGraber()
{
    frameTimer.stop();
    audioGraber->stop();
    ++generation;
    encoder.reset();
}

int VideoGraber::frameRateForGrabTime(qint64 grabMilliseconds)
{
    const qint64 rate = 1000 / (qMax<qint64>(0, grabMilliseconds) + frameOverheadMs);
    return static_cast<int>(qBound<qint64>(1, rate, maximumFrameRate));
}

bool VideoGraber::start(const QRect &rect, const QString &fileName, bool withAudio)
{
    writtenBytes = 0;
    frameCounter = 0;
    stop();

    QRect area = rect;
    if (area.isNull()) {
        const QRect desktop = desktopGeometry();
        area = QRect(0, 0, desktop.width(), desktop.height());
    }
    area.setWidth(roundUpToStep8(area.width(), minimumSide));
    area.setHeight(roundUpToStep8(area.height(), minimumSide));
    captureRect = area;
    currentFileName = fileName;

    QElapsedTimer grabTimer;
    grabTimer.start();
    grabScreenRect(captureRect, true);
    const int frameRate = frameRateForGrabTime(grabTimer.elapsed());

    encoder = std::make_unique<VideoEncoder>();
    if (!encoder->open(fileName, captureRect.width(), captureRect.height(), videoBitRate,
                       keyFrameInterval, frameRate, withAudio)) {
        encoder.reset();
        return false;
    }

    if (withAudio) {
        const int chunk = encoder->audioChunkBytes();
        qDebug() << "AUDIO: samples buff size = " << chunk;
        // Without an audio stream there is nothing to feed; the microphone stays closed.
        if (chunk > 0)
            audioGraber->start(chunk);
    }

    emit startScreencast(fileName);
    frameTimer.start(encoder->frameInterval());
    return true;
}

void VideoGraber::stop()
{
    frameTimer.stop();
    if (audioGraber->isRecording()) {
        audioGraber->stop();
        // Buffers the microphone delivered before it stopped are still queued for this thread;
        // they belong at the end of this file.
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    }
    ++generation;
    if (encoder) {
        qDebug() << "stop capturing " << currentFileName;
        encoder->close();
        encoder.reset();
    }
    emit stopScreencast(currentFileName);
}

VideoGraber::RecordingState VideoGraber::state() const
{
    if (!encoder)
        return RecordingState::Idle;
    return audioGraber->isRecording() ? RecordingState::RecordingWithSound
                                      : RecordingState::Recording;
}

int VideoGraber::frameInterval() const
{
    return encoder ? encoder->frameInterval() : 0;
}

void VideoGraber::captureFrame()
{
    if (!encoder)
        return;
    ++frameCounter;

    // The pointer is always part of a recording.
    const QPixmap pixmap = grabScreenRect(captureRect, true);
    if (pixmap.isNull()) {
        qDebug("can't capture frame");
        return;
    }
    qDebug() << "  capture: " << captureRect;

    // A grab of the full size in a 32-bit format goes to the encoder as it is; anything else
    // (a rectangle partly off the screen, another depth) is painted into a black image first.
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

    const int bytes = encoder->encodeVideoFrame(image);
    addWrittenBytes(bytes);
    qDebug() << "frame " << frameCounter << bytes << " bytes";
}

void VideoGraber::processAudioBuffer(short int *buff, int size)
{
    if (!audioGraber || !encoder || !buff || size <= 0)
        return;
    if (muted)
        std::memset(buff, 0, static_cast<size_t>(size));
    addWrittenBytes(encoder->encodeAudio(size, buff));
}

void VideoGraber::addWrittenBytes(int bytes)
{
    // The encoder reports the packets' payload; the file also holds each packet's framing (an
    // FLV tag: an 11-byte header and a 4-byte back pointer). With the small packets of a still
    // screen that framing is a large share of the file, and a limit counted without it would
    // let the file grow past the account's upload limit. One frame or audio chunk gives one
    // packet.
    if (bytes > 0)
        writtenBytes += bytes + packetFraming;
    if (maximumBytes > 0 && writtenBytes > maximumBytes)
        emit maximumSizeReached();
}
