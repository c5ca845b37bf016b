// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <atomic>
#include <functional>
#include <thread>

// Reads 16-bit (or 8-bit) PCM from an ALSA capture device on a thread of its own and hands the
// samples over in chunks of a fixed size.
//
// The thread plays the part of a sound driver's callback thread: the consumer is called on it,
// once per full chunk, with a pointer that stays valid only during the call (the next chunk is
// read into the same memory). Partial chunks are never delivered, and after stop() has returned
// the consumer is not called again.
class AudioInput
{
public:
    enum class Result
    {
        Started,           // capture runs; the consumer will be called
        DeviceNotFound,    // no such capture device (no card, unknown name)
        UnsupportedFormat, // the device refuses the rate, channel count or sample size
        OpenFailed,        // the device exists but cannot be opened (busy, no permission)
        StartFailed,       // configured, but capture would not start
    };

    // Called on the capture thread with `bytes` bytes of interleaved samples.
    using Consumer = std::function<void(short *samples, int bytes)>;

    // `device` is an ALSA PCM name; "default" is the user's chosen input.
    explicit AudioInput(const QString &device = QStringLiteral("default"));
    ~AudioInput();

    AudioInput(const AudioInput &) = delete;
    AudioInput &operator=(const AudioInput &) = delete;

    // Opens the device with the format and starts the capture thread. chunkBytes is rounded down
    // to whole frames (at least one). Any running capture is stopped first. When the result is
    // not Started, `errorText` (if given) receives the system's description of the failure.
    Result start(int sampleRate, int channels, int bitsPerSample, int chunkBytes, Consumer consumer,
                 QString *errorText = nullptr);

    // Stops the thread and closes the device. Safe to call at any time, any number of times.
    void stop();

    bool isRunning() const { return pcm != nullptr; }

    // Whether the device can be opened for capture now (it is opened and closed again).
    static bool isAvailable(const QString &device = QStringLiteral("default"));

private:
    void run();

    QString device;
    // snd_pcm_t, kept opaque so that callers do not see ALSA's headers.
    void *pcm = nullptr;
    Consumer consumer;
    int chunkFrames = 0;
    int frameBytes = 0;
    std::atomic<bool> stopping{false};
    std::thread thread;
};
