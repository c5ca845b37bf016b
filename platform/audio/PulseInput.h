// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AudioInput.h"

#include <QString>
#include <atomic>
#include <thread>

// Sound through the PulseAudio API (also served by PipeWire's PulseAudio service): what the
// server offers, and a capture of one of its sources on a thread of its own, delivered in chunks
// of a fixed size like AudioInput.
//
// Nothing here starts a sound server: without one running, probe() says so and the caller falls
// back to ALSA.
class PulseInput
{
public:
    struct Server
    {
        bool running = false;
        // The default source when it is a real input, not the monitor of an output (a server
        // without a microphone names a monitor as its default source).
        QString microphone;
        // The monitor of the default output: what the desktop plays.
        QString desktopSound;
    };

    // Asks the server of this session; at most `timeoutMs` milliseconds.
    static Server probe(int timeoutMs = 1500);

    PulseInput() = default;
    ~PulseInput();
    PulseInput(const PulseInput &) = delete;
    PulseInput &operator=(const PulseInput &) = delete;

    // Records the source of that name as 16-bit interleaved samples at the given rate and channel
    // count (the server converts). The consumer is called on the capture thread with exactly
    // `chunkBytes` bytes (rounded down to whole frames); after stop() it is not called again.
    AudioInput::Result start(const QString &source, int sampleRate, int channels, int chunkBytes,
                             AudioInput::Consumer consumer, QString *errorText = nullptr);
    void stop();
    bool isRunning() const { return stream != nullptr; }

private:
    void run(int chunkBytes);

    // pa_simple, kept opaque so that callers do not see the server's headers.
    void *stream = nullptr;
    AudioInput::Consumer consumer;
    std::atomic<bool> stopping{false};
    std::thread thread;
};
