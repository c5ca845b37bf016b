// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QRect>
#include <QString>
#include <QTimer>
#include <atomic>
#include <memory>

class AudioGraber;
class VideoEncoder;

// Records a rectangle of the screen, with the microphone if asked, into a video file.
//
// A timer grabs one frame per tick (pointer drawn in) and hands it to a VideoEncoder; microphone
// buffers reach the same encoder on this object's thread. Everything public runs on the thread
// that owns the object (the GUI thread); the encoder is never touched from anywhere else.
class VideoGraber : public QObject
{
    Q_OBJECT

public:
    enum class RecordingState
    {
        // No file is open; ticks and microphone buffers are ignored.
        Idle,
        // A file is open and every timer tick adds a frame; no sound is recorded (none was asked
        // for, there is no usable microphone, or the container has no audio encoder).
        Recording,
        // As Recording, and microphone buffers are encoded as well (as silence while muted).
        RecordingWithSound,
    };
    Q_ENUM(RecordingState)

    explicit VideoGraber(QObject *parent = nullptr);
    ~VideoGraber() override;

    // Starts recording `rect` (screen coordinates; the null rectangle means the desktop's size
    // placed at the origin) into `fileName`. The size is rounded up to the next multiple of 8
    // above it, at least 80 x 80. Any running recording is finished first. Returns false when the
    // file cannot be opened for encoding.
    bool start(const QRect &rect, const QString &fileName, bool withAudio);
    // Finishes the file and emits stopScreencast(), also when nothing was recording.
    void stop();

    RecordingState state() const;
    bool isRecording() const { return state() != RecordingState::Idle; }
    QRect rect() const { return captureRect; }
    QString fileName() const { return currentFileName; }

    void setMute(bool mute) { muted = mute; }
    bool isMuted() const { return muted; }
    // Bytes after which maximumSizeReached() is emitted; 0: no limit.
    void setMaximumSize(qint64 bytes) { maximumBytes = bytes; }
    qint64 maximumSize() const { return maximumBytes; }
    // Bytes written into the file since start: the packets the encoder reported with their
    // container framing.
    qint64 bytesWritten() const { return writtenBytes; }
    static constexpr int packetFraming = 15;
    // Milliseconds between frames of the running recording, 0 when idle.
    int frameInterval() const;

    // The frame rate for a grab that takes `grabMilliseconds`: the grab plus a margin for
    // painting and encoding must fit between two frames; 1 to 25 frames per second.
    static int frameRateForGrabTime(qint64 grabMilliseconds);

public slots:
    void captureFrame();
    // `size` in bytes. Must run on this object's thread; the buffer is changed in place when
    // muted.
    void processAudioBuffer(short int *buff, int size);

signals:
    void startScreencast(QString fileName);
    void stopScreencast(QString fileName);
    // Repeated after every frame or audio buffer while the limit stays exceeded.
    void maximumSizeReached();

private:
    void addWrittenBytes(int bytes);

    int frameCounter = 0;
    QTimer frameTimer;
    QRect captureRect;
    std::unique_ptr<VideoEncoder> encoder;
    QString currentFileName;
    std::unique_ptr<AudioGraber> audioGraber;
    bool muted = false;
    qint64 writtenBytes = 0;
    qint64 maximumBytes = 0;
    // Bumped at every stop: microphone buffers copied for an earlier recording are dropped.
    std::atomic<quint64> generation{0};
};
