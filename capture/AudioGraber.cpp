// SPDX-License-Identifier: GPL-3.0-or-later
#include "AudioGraber.h"

#include "AudioInput.h"

#include <QDebug>

AudioGraber::AudioGraber(int sampleRate, int channels, int bitsPerSample, QObject *parent)
    : QObject(parent), rate(sampleRate), channelCount(channels), sampleBits(bitsPerSample),
      input(std::make_unique<AudioInput>())
{
}

AudioGraber::AudioGraber(QObject *parent) : AudioGraber(11025, 1, 16, parent) {}

AudioGraber::~AudioGraber()
{
    stop();
}

bool AudioGraber::start(int bufferSize)
{
    stop();
    const int blockAlign = sampleBits * channelCount / 8;
    const int bytesPerSecond = rate * blockAlign;
    if (bufferSize <= 0)
        bufferSize = bytesPerSecond;

    buffersDelivered = 0;
    QString error;
    const AudioInput::Result result = input->start(
        rate, channelCount, sampleBits, bufferSize,
        [this](short *samples, int bytes) {
            // Runs on the capture thread.
            qDebug("AUDIO: wavHdr->dwUser = %d", buffersDelivered++);
            emit processBuffer(samples, bytes);
            qDebug("AUDIO: waveInProc WIM_DATA -> processHeader");
        },
        &error);

    switch (result) {
    case AudioInput::Result::Started:
        return true;
    case AudioInput::Result::DeviceNotFound:
        qDebug("AUDIO: Audio device not found");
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
}

bool AudioGraber::isRecording() const
{
    return input->isRunning();
}
