// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QVector>

// Mixes the sound of several sources, each arriving in pieces of its own pace, into chunks of a
// fixed size of 16-bit samples (the audio encoder's frame).
//
// A chunk is made once every source has a chunk's worth; the samples are added and clipped to
// the 16-bit range. A source that falls behind by more than `maxLagBytes` while another goes on
// (a stalled device, a server that stopped feeding it) counts as silent for what it misses, so
// that the others' sound is never held back for long.
class SoundMixer
{
public:
    void reset(int inputs, int chunkBytes, int maxLagBytes);
    void push(int input, const QByteArray &bytes);
    // The next mixed chunk into `chunk`; false when none is ready.
    bool takeChunk(QByteArray &chunk);

    int inputs() const { return queues.size(); }
    int chunkBytes() const { return chunk; }

private:
    QVector<QByteArray> queues;
    int chunk = 0;
    int maxLag = 0;
};
