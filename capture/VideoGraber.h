// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SoundMixer.h"

#include <QElapsedTimer>
#include <QObject>
#include <QRect>
#include <QString>
#include <QTimer>
#include <atomic>
#include <memory>

class AudioGraber;
class ScreenCastFrameSource;
class ScreenFrameSource;
class VideoEncoder;

// Records a rectangle of the screen, with sound if asked, into a video file.
//
// A timer grabs one frame per tick (pointer drawn in) and hands it to a VideoEncoder. The sound
// comes from the microphone, the desktop's own sound, or both mixed; its buffers reach the same
// encoder on this object's thread, kept in step with the frames by the clock: sound a source
// lost is filled with silence and sound that runs ahead is dropped. Frames are read into one buffer
// that serves the whole recording (shared with the X server where it allows) and go to the encoder
// in the server's pixel layout.
//
// In a Wayland session (see ScreenBackend) the frames come from the desktop's ScreenCast portal
// as a PipeWire stream instead, with the pointer drawn in by the desktop where it can; the
// stream's latest frame is taken at every tick, so a still screen repeats its last picture and
// the rate holds. The portal's restore token is taken and handed back (restoreToken()), so that
// the desktop asks the user to choose a screen once.
//
// Unless a frame rate is set, start() measures what a frame costs here (grab, pointer and
// encoding, after a few frames of warming up) and picks the rate from that. Everything public runs
// on the thread that owns the object (the GUI thread); the encoder is never touched from anywhere
// else.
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
        // As Recording, and sound buffers are encoded as well (as silence while muted).
        RecordingWithSound,
    };
    Q_ENUM(RecordingState)

    enum SoundSource
    {
        Microphone = 0x1,
        DesktopSound = 0x2,
    };
    Q_DECLARE_FLAGS(SoundSources, SoundSource)
    Q_FLAG(SoundSources)

    explicit VideoGraber(QObject *parent = nullptr);
    ~VideoGraber() override;

    // Starts recording `rect` (screen coordinates; the null rectangle means the desktop's size
    // placed at the origin) into `fileName`. The size is rounded up to the next multiple of 8
    // above it, at least 80 x 80, except where that would reach past the desktop's edge: there
    // it is rounded down instead (a full-screen recording keeps the screen's size). Any running
    // recording is finished first. Returns false when the file cannot be opened for encoding.
    bool start(const QRect &rect, const QString &fileName, bool withAudio);
    // Why the last start() failed, for the user; empty when there is nothing more to say than
    // that it failed.
    QString startError() const { return lastStartError; }
    // Finishes the file and emits stopScreencast(), also when nothing was recording.
    void stop();

    RecordingState state() const;
    bool isRecording() const { return state() != RecordingState::Idle; }
    QRect rect() const { return captureRect; }
    QString fileName() const { return currentFileName; }

    // The ScreenCast portal's restore token (Wayland sessions): given before start(), the one
    // for the next session after it (empty when the portal keeps no choice).
    void setRestoreToken(const QString &token) { screenCastToken = token; }
    QString restoreToken() const { return screenCastToken; }

    // Where the sound of the next recordings comes from (the microphone unless told).
    void setSoundSources(SoundSources sources) { wantedSources = sources; }
    SoundSources soundSources() const { return wantedSources; }
    // The sources the running recording actually records; none when it has no sound.
    SoundSources recordedSoundSources() const;

    // Silences the whole sound track from now on (the mix of every source).
    void setMute(bool mute) { muted = mute; }
    bool isMuted() const { return muted; }
    // Bytes after which maximumSizeReached() is emitted; 0: no limit.
    void setMaximumSize(qint64 bytes) { maximumBytes = bytes; }
    qint64 maximumSize() const { return maximumBytes; }
    // Bytes written into the file since start: the packets the encoder reported with their
    // container framing.
    qint64 bytesWritten() const { return writtenBytes; }
    // Frames of the running (or last) recording so far.
    int framesRecorded() const { return frameCounter; }
    // Milliseconds between frames of the running recording, 0 when idle.
    int frameInterval() const;

    // Frames per second of the next recordings; 0 (the default) decides at every start from a
    // measure of this machine. Other values are bounded to 1 to 60.
    void setFrameRate(int framesPerSecond) { fixedFrameRate = framesPerSecond; }
    int frameRateSetting() const { return fixedFrameRate; }

    // The automatic frame rate for frames that take `milliseconds` each to grab and encode: a
    // quarter of every interval stays free for the event loop, the sound and the rest of the
    // machine; 1 to 25 frames per second.
    static int frameRateForFrameCost(double milliseconds);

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
    // A copy of a buffer of source `input`, on this thread; `arrivedMs` on the monotonic clock.
    void mixInput(int input, const QByteArray &samples, qint64 arrivedMs);
    // Connects a sound source's capture thread to mixInput().
    void connectSource(AudioGraber *source, int input);
    bool encodeSound(short int *buff, int size);
    // Grabs the capture rectangle with the pointer and encodes it into `target`; the bytes the
    // encoder reported, or -1 when nothing could be grabbed.
    int grabAndEncode(VideoEncoder &target);
    // Milliseconds one frame takes, steady state; negative when it cannot be measured.
    double measureFrameCost(const QString &fileName);

    int frameCounter = 0;
    QTimer frameTimer;
    // Since the first frame's moment: frames are numbered at a fixed rate, so a tick that comes
    // late (a busy machine) must not leave its missed moments out, or the video runs fast.
    QElapsedTimer sinceStart;
    QRect captureRect;
    std::unique_ptr<VideoEncoder> encoder;
    std::unique_ptr<ScreenFrameSource> frames;
    // In a Wayland session instead of `frames`.
    std::unique_ptr<ScreenCastFrameSource> castFrames;
    QString screenCastToken;
    QString lastStartError;
    int fixedFrameRate = 0;
    int recordingFrameRate = 25;
    QString currentFileName;
    std::unique_ptr<AudioGraber> audioGraber;
    std::unique_ptr<AudioGraber> desktopGraber;
    SoundSources wantedSources = Microphone;
    // Mixer inputs of the sources that were started, in the order microphone, desktop.
    int microphoneInput = -1;
    int desktopInput = -1;
    SoundMixer mixer;
    int soundRate = 0;
    int soundFrameBytes = 0;
    qint64 samplesEncoded = 0;
    // Arrival of the sound being encoded; -1 outside mixInput().
    qint64 soundArrivedMs = -1;
    bool muted = false;
    qint64 writtenBytes = 0;
    qint64 maximumBytes = 0;
    // Bumped at every stop: microphone buffers copied for an earlier recording are dropped.
    std::atomic<quint64> generation{0};
};

Q_DECLARE_OPERATORS_FOR_FLAGS(VideoGraber::SoundSources)
