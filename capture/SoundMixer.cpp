// SPDX-License-Identifier: GPL-3.0-or-later
#include "SoundMixer.h"

#include <algorithm>
#include <cstring>

void SoundMixer::reset(int inputs, int chunkBytes, int maxLagBytes)
{
    queues = QVector<QByteArray>(qMax(0, inputs));
    // Rounded down to whole 16-bit samples: 1025 bytes become 1024, and 1 becomes 0, which turns
    // push() and takeChunk() into no-ops.
    chunk = qMax(0, chunkBytes) / 2 * 2;
    // At least one chunk, so a mix forced by lag finds a full chunk in the fullest queue.
    maxLag = qMax(chunk, maxLagBytes);
}

void SoundMixer::push(int input, const QByteArray &bytes)
{
    if (input < 0 || input >= queues.size() || chunk <= 0)
        return;
    queues[input].append(bytes);
}

bool SoundMixer::takeChunk(QByteArray &mixed)
{
    if (queues.isEmpty() || chunk <= 0)
        return false;
    int fullest = 0;
    bool allReady = true;
    for (const QByteArray &q : queues) {
        fullest = std::max(fullest, int(q.size()));
        allReady = allReady && q.size() >= chunk;
    }
    // With maxLag at 4096, one queue reaching 4096 bytes forces a mix even if another is empty.
    if (!allReady && fullest < maxLag)
        return false;

    // Summed as int: 30000 + 10000 stays 40000 until the clamp makes it 32767.
    QVector<int> sum(chunk / 2, 0);
    for (QByteArray &q : queues) {
        // A source short of a chunk gives what it has, and silence for the rest.
        const int take = std::min(int(q.size()), chunk) / 2 * 2;
        const auto *samples = reinterpret_cast<const qint16 *>(q.constData());
        for (int i = 0; i < take / 2; ++i)
            sum[i] += samples[i];
        // An odd last byte stays queued until the next push completes its sample.
        q.remove(0, take);
    }
    mixed.resize(chunk);
    auto *out = reinterpret_cast<qint16 *>(mixed.data());
    for (int i = 0; i < sum.size(); ++i)
        out[i] = qint16(std::clamp(sum[i], -32768, 32767));
    return true;
}
