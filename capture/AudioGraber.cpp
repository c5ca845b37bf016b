// SPDX-License-Identifier: GPL-3.0-or-later
#include "AudioGraber.h"

#include "AudioInput.h"
#include "PulseInput.h"

#include <QDebug>

// Records through one of two backends, chosen anew at each start(): the sound server when the
// probe finds one running, otherwise ALSA, which serves the microphone only. Both receive the same
// callback, which passes each filled buffer on as processBuffer(). Source and format are plain
// members that start() reads, so changing them leaves a running recording's arguments as they
// were. stop() and isRecording() address both backends, so neither needs to know which was chosen.
AudioGraber::AudioGraber(int sampleRate, int channels, int bitsPerSample, QObject *parent)
    : QObject(parent), rate(sampleRate), channelCount(channels), sampleBits(bitsPerSample),
      input(std::make_unique<AudioInput>()), serverInput(std::make_unique<PulseInput>())
{
}

AudioGraber::AudioGraber(QObject *parent) : AudioGraber(11025, 1, 16, parent) {}

AudioGraber::~AudioGraber()
{
    // The capture callback holds this object's pointer, so recording ends before any member is
    // destroyed.
    stop();
}

bool AudioGraber::isAvailable(Source source)
{
    const PulseInput::Server server = PulseInput::probe();
    // Follows the same choice as start(): a running server without a microphone means false, with
    // no fallback to ALSA.
    if (source == Source::DesktopSound)
        return server.running && !server.desktopSound.isEmpty();
    if (server.running)
        return !server.microphone.isEmpty();
    return AudioInput::isAvailable();
}

void AudioGraber::setFormat(int sampleRate, int channels)
{
    rate = sampleRate;
    channelCount = channels;
}

bool AudioGraber::start(int bufferSize)
{
    // Ends an earlier recording first, since the source may now lead to the other backend and the
    // counter reset below is shared with the capture thread.
    stop();
    // Bytes per frame: 16 bits and 1 channel give 2, so at 11025 Hz the default buffer is 22050
    // bytes.
    const int blockAlign = sampleBits * channelCount / 8;
    const int bytesPerSecond = rate * blockAlign;
    if (bufferSize <= 0)
        bufferSize = bytesPerSecond;

    buffersDelivered = 0;
    auto deliver = [this](short *samples, int bytes) {
        // Runs on the capture thread.
        qDebug("AUDIO: wavHdr->dwUser = %d", buffersDelivered++);
        emit processBuffer(samples, bytes);
        qDebug("AUDIO: waveInProc WIM_DATA -> processHeader");
    };

    QString error;
    AudioInput::Result result = AudioInput::Result::DeviceNotFound;
    const PulseInput::Server server = PulseInput::probe();
    if (server.running) {
        // The server owns the devices; ALSA would only reach them through it.
        const QString name = from == Source::Microphone ? server.microphone : server.desktopSound;
        // An empty name keeps DeviceNotFound, but a sample size other than 16 bits reports
        // UnsupportedFormat even then.
        if (!name.isEmpty() && sampleBits == 16)
            result = serverInput->start(name, rate, channelCount, bufferSize, deliver, &error);
        else if (sampleBits != 16)
            result = AudioInput::Result::UnsupportedFormat;
    } else if (from == Source::Microphone) {
        result = input->start(rate, channelCount, sampleBits, bufferSize, deliver, &error);
    }

    switch (result) {
    case AudioInput::Result::Started:
        return true;
    case AudioInput::Result::DeviceNotFound:
        if (from == Source::Microphone)
            qDebug("AUDIO: Audio device not found");
        else
            qDebug("AUDIO: Desktop sound not found");
        return false;
    case AudioInput::Result::UnsupportedFormat:
        qDebug("AUDIO: Unsupported WAV format");
        return false;
    case AudioInput::Result::OpenFailed:
        qDebug("%sAUDIO: Failed to open waveform input device.", qUtf8Printable(error));
        return false;
    case AudioInput::Result::StartFailed:
        qDebug("AUDIO: Failed to start recording");
        return false;
    }
    return false;
}

void AudioGraber::stop()
{
    input->stop();
    serverInput->stop();
}

bool AudioGraber::isRecording() const
{
    return input->isRunning() || serverInput->isRunning();
}
