// SPDX-License-Identifier: GPL-3.0-or-later
#include "AudioInput.h"

#include <QByteArray>
#include <QDebug>
#include <alsa/asoundlib.h>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <vector>

namespace {

// The device keeps this many chunks queued, so that a late consumer does not lose sound.
constexpr unsigned queuedChunks = 16;
// How long the capture thread waits for data before it looks at the stop request again.
constexpr int pollMilliseconds = 100;

// ALSA prints its diagnostics to stderr; they belong in the program's log.
void alsaErrorHandler(const char *file, int line, const char *function, int err, const char *fmt,
                      ...)
{
    char text[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    if (err != 0)
        qDebug("AUDIO: alsa %s:%d (%s) %s: %s", file, line, function, text, snd_strerror(err));
    else
        qDebug("AUDIO: alsa %s:%d (%s) %s", file, line, function, text);
}

void installErrorHandler()
{
    static std::once_flag once;
    std::call_once(once, [] { snd_lib_error_set_handler(alsaErrorHandler); });
}

snd_pcm_t *handle(void *p)
{
    return static_cast<snd_pcm_t *>(p);
}

} // namespace

AudioInput::AudioInput(const QString &device) : device(device)
{
    installErrorHandler();
}

AudioInput::~AudioInput()
{
    stop();
}

bool AudioInput::isAvailable(const QString &device)
{
    installErrorHandler();
    snd_pcm_t *p = nullptr;
    if (snd_pcm_open(&p, device.toLocal8Bit().constData(), SND_PCM_STREAM_CAPTURE,
                     SND_PCM_NONBLOCK) < 0)
        return false;
    snd_pcm_close(p);
    return true;
}

AudioInput::Result AudioInput::start(int sampleRate, int channels, int bitsPerSample,
                                     int chunkBytes, Consumer consumer, QString *errorText)
{
    stop();
    auto fail = [&](Result result, int err) {
        if (errorText)
            *errorText = QString::fromLocal8Bit(snd_strerror(err));
        return result;
    };

    snd_pcm_format_t format;
    if (bitsPerSample == 16)
        format = SND_PCM_FORMAT_S16_LE;
    else if (bitsPerSample == 8)
        format = SND_PCM_FORMAT_U8;
    else
        return fail(Result::UnsupportedFormat, -EINVAL);
    if (sampleRate <= 0 || channels <= 0)
        return fail(Result::UnsupportedFormat, -EINVAL);
    frameBytes = channels * bitsPerSample / 8;
    chunkFrames = qMax(1, chunkBytes / frameBytes);

    snd_pcm_t *p = nullptr;
    // Non-blocking, so that the thread can wait with a time-out and notice a stop request.
    int err = snd_pcm_open(&p, device.toLocal8Bit().constData(), SND_PCM_STREAM_CAPTURE,
                           SND_PCM_NONBLOCK);
    if (err < 0) {
        const bool missing = err == -ENOENT || err == -ENODEV || err == -ENXIO;
        return fail(missing ? Result::DeviceNotFound : Result::OpenFailed, err);
    }

    snd_pcm_hw_params_t *hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    snd_pcm_hw_params_any(p, hw);
    // Resampling in ALSA's plug layer is fine: the encoder wants this exact rate.
    snd_pcm_hw_params_set_rate_resample(p, hw, 1);
    if ((err = snd_pcm_hw_params_set_access(p, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0 ||
        (err = snd_pcm_hw_params_set_format(p, hw, format)) < 0 ||
        (err = snd_pcm_hw_params_set_channels(p, hw, static_cast<unsigned>(channels))) < 0 ||
        (err = snd_pcm_hw_params_set_rate(p, hw, static_cast<unsigned>(sampleRate), 0)) < 0) {
        snd_pcm_close(p);
        return fail(Result::UnsupportedFormat, err);
    }
    snd_pcm_uframes_t period = static_cast<snd_pcm_uframes_t>(chunkFrames);
    int dir = 0;
    snd_pcm_hw_params_set_period_size_near(p, hw, &period, &dir);
    snd_pcm_uframes_t bufferFrames = period * queuedChunks;
    snd_pcm_hw_params_set_buffer_size_near(p, hw, &bufferFrames);
    if ((err = snd_pcm_hw_params(p, hw)) < 0) {
        snd_pcm_close(p);
        return fail(Result::UnsupportedFormat, err);
    }
    if ((err = snd_pcm_prepare(p)) < 0 || (err = snd_pcm_start(p)) < 0) {
        snd_pcm_close(p);
        return fail(Result::StartFailed, err);
    }

    pcm = p;
    this->consumer = std::move(consumer);
    stopping = false;
    thread = std::thread(&AudioInput::run, this);
    return Result::Started;
}

void AudioInput::stop()
{
    if (!pcm)
        return;
    // The thread checks this before every delivery; joining it means no call is under way.
    stopping = true;
    if (thread.joinable())
        thread.join();
    snd_pcm_drop(handle(pcm));
    snd_pcm_close(handle(pcm));
    pcm = nullptr;
    consumer = nullptr;
}

void AudioInput::run()
{
    snd_pcm_t *p = handle(pcm);
    const int chunkBytes = chunkFrames * frameBytes;
    // short-aligned storage for one chunk (an odd byte count is rounded up).
    std::vector<short> chunk(static_cast<size_t>((chunkBytes + 1) / 2));
    auto *bytes = reinterpret_cast<char *>(chunk.data());
    int filledFrames = 0;

    while (!stopping) {
        const int ready = snd_pcm_wait(p, pollMilliseconds);
        if (ready == 0)
            continue;
        if (ready < 0 && snd_pcm_recover(p, ready, 1) < 0) {
            qDebug("AUDIO: capture stopped: %s", snd_strerror(ready));
            return;
        }
        const snd_pcm_sframes_t n =
            snd_pcm_readi(p, bytes + filledFrames * frameBytes,
                          static_cast<snd_pcm_uframes_t>(chunkFrames - filledFrames));
        if (n == -EAGAIN || n == 0)
            continue;
        if (n < 0) {
            // An overrun loses sound but the capture goes on; anything else ends it.
            if (snd_pcm_recover(p, static_cast<int>(n), 1) < 0) {
                qDebug("AUDIO: capture stopped: %s", snd_strerror(static_cast<int>(n)));
                return;
            }
            if (n == -EPIPE)
                qDebug("AUDIO: capture overrun, sound lost");
            snd_pcm_start(p);
            continue;
        }
        filledFrames += static_cast<int>(n);
        if (filledFrames < chunkFrames)
            continue;
        filledFrames = 0;
        if (!stopping)
            consumer(chunk.data(), chunkBytes);
    }
}
