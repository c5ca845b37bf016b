// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <memory>

class AudioInput;

// Records the user's default microphone and hands each filled buffer on as processBuffer().
//
// processBuffer() is emitted on the capture thread, not on the thread that owns the object. The
// buffer is reused for the next one as soon as the signal returns, so a receiver that works
// later must take its own copy (connect directly and copy, as the recorder does). Buffers
// always carry the full size given to start(); once stop() has returned nothing more is emitted.
class AudioGraber : public QObject
{
    Q_OBJECT

public:
    AudioGraber(int sampleRate, int channels, int bitsPerSample, QObject *parent = nullptr);
    explicit AudioGraber(QObject *parent = nullptr);
    ~AudioGraber() override;

    // Starts recording with buffers of `bufferSize` bytes; 0 means one second of sound. Returns
    // false, with an "AUDIO: " line in the log, when there is no capture device or it cannot be
    // used.
    bool start(int bufferSize);
    // Safe when idle and when called twice.
    void stop();
    bool isRecording() const;

    int sampleRate() const { return rate; }
    int channels() const { return channelCount; }
    int bitsPerSample() const { return sampleBits; }

signals:
    // `size` is in bytes, not samples.
    void processBuffer(short int *buff, int size);

private:
    int rate;
    int channelCount;
    int sampleBits;
    std::unique_ptr<AudioInput> input;
    int buffersDelivered = 0;
};
