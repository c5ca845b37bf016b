// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <memory>

class AudioInput;
class PulseInput;

// Records one sound source of the user and hands each filled buffer on as processBuffer().
//
// The microphone is the sound server's default input where a PulseAudio (or PipeWire) server
// runs, and ALSA's "default" device where none does. The desktop's sound is the monitor of the
// server's default output; without a server there is none.
//
// processBuffer() is emitted on the capture thread, not on the thread that owns the object. The
// buffer is reused for the next one as soon as the signal returns, so a receiver that works
// later must take its own copy (connect directly and copy, as the recorder does). Buffers
// always carry the full size given to start(); once stop() has returned nothing more is emitted.
class AudioGraber : public QObject
{
    Q_OBJECT

public:
    enum class Source
    {
        Microphone,   // the user's default input
        DesktopSound, // what the default output plays
    };
    Q_ENUM(Source)

    AudioGraber(int sampleRate, int channels, int bitsPerSample, QObject *parent = nullptr);
    explicit AudioGraber(QObject *parent = nullptr);
    ~AudioGraber() override;

    // Whether the source can be recorded on this machine now. Asks the sound server (or ALSA)
    // and may take a moment; no sound is recorded.
    static bool isAvailable(Source source);

    void setSource(Source source) { from = source; }
    Source source() const { return from; }
    // Format of the next start(); 16-bit samples.
    void setFormat(int sampleRate, int channels);

    // Starts recording with buffers of `bufferSize` bytes; 0 means one second of sound. Returns
    // false, with an "AUDIO: " line in the log, when there is no such source or it cannot be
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
    Source from = Source::Microphone;
    std::unique_ptr<AudioInput> input;
    std::unique_ptr<PulseInput> serverInput;
    int buffersDelivered = 0;
};
