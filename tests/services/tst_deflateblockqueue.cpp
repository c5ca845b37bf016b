// SPDX-License-Identifier: GPL-3.0-or-later
// Blocks deflated on the pool with two strategies in turn: the smaller form is kept, and the
// blocks still join into one stream that inflates to their bytes.
#include "DeflateBlockQueue.h"

#include <QRandomGenerator>
#include <QtTest>

#include <cstring>

#include <zlib.h>

namespace {

constexpr int blockBytes = 200 * 1024;

// Small steps with fine grain, as filtered rows of a photograph: long runs of the same few
// values, hardly any repeat at a distance.
QByteArray grain(quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray bytes(blockBytes, Qt::Uninitialized);
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(random.bounded(8) == 0 ? random.bounded(3) : 0);
    return bytes;
}

// Text whose sentences come back far apart: repeats at a distance and no runs.
QByteArray prose()
{
    const QByteArray sentences[] = {"The capture went up at noon. ", "A link is on the clipboard. ",
                                    "Nobody waited for the upload. ", "Uploads resume on wake. "};
    QByteArray bytes;
    for (int i = 0; bytes.size() < blockBytes; ++i)
        bytes += sentences[(i * 7 + i / 3) % 4] + QByteArray::number(i % 97) + ' ';
    return bytes.left(blockBytes);
}

QByteArray noise(quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray bytes(blockBytes, Qt::Uninitialized);
    random.fillRange(reinterpret_cast<quint32 *>(bytes.data()), blockBytes / 4);
    return bytes;
}

struct Run
{
    QList<int> sizes; // of each block's output
    QByteArray stream;
};

// Deflates `inputs` as one raw deflate stream, block by block, at level 1.
Run deflate(DeflateBlockQueue &queue, const QList<QByteArray> &inputs, int strategy,
            int alternative)
{
    Run run;
    for (int i = 0; i < inputs.size(); ++i) {
        DeflateBlockQueue::Block *block = queue.acquire();
        if (!block)
            return {};
        std::memcpy(block->input.data(), inputs[i].constData(), size_t(inputs[i].size()));
        block->size = inputs[i].size();
        block->last = i == inputs.size() - 1;
        block->mayStore = false; // every block is tried, noise too
        block->level = 1;
        block->strategy = strategy;
        block->alternativeStrategy = alternative;
        queue.submit(block);
        DeflateBlockQueue::Block *done = queue.take(true);
        run.sizes << done->outputSize;
        run.stream.append(done->output.data(), done->outputSize);
        queue.release(done);
    }
    return run;
}

QByteArray inflateRaw(const QByteArray &stream, bool *ended)
{
    z_stream z{};
    *ended = false;
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK)
        return {};
    QByteArray out(8 * blockBytes, Qt::Uninitialized);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(stream.constData()));
    z.avail_in = uInt(stream.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = uInt(out.size());
    *ended = inflate(&z, Z_FINISH) == Z_STREAM_END;
    out.resize(int(z.total_out));
    inflateEnd(&z);
    return out;
}

} // namespace

class TestDeflateBlockQueue : public QObject
{
    Q_OBJECT

private slots:
    void eachBlockKeepsItsSmallerForm()
    {
        const QList<QByteArray> inputs{grain(3), prose(), noise(5), grain(9)};
        QByteArray all;
        for (const QByteArray &input : inputs)
            all += input;
        DeflateBlockQueue queue(2);
        const Run runs = deflate(queue, inputs, Z_RLE, -1);
        const Run usual = deflate(queue, inputs, Z_DEFAULT_STRATEGY, -1);
        const Run either = deflate(queue, inputs, Z_RLE, Z_DEFAULT_STRATEGY);
        // The same queue again with one strategy: blocks whose storage was exchanged still work.
        const Run again = deflate(queue, inputs, Z_DEFAULT_STRATEGY, -1);
        QCOMPARE(either.sizes.size(), inputs.size());

        // Runs win on grain, the usual form on prose; noise is stored whichever is tried.
        QVERIFY(runs.sizes[0] < usual.sizes[0]);
        QVERIFY(usual.sizes[1] < runs.sizes[1]);
        for (int i = 0; i < inputs.size(); ++i)
            QCOMPARE(either.sizes[i], qMin(runs.sizes[i], usual.sizes[i]));
        QVERIFY(either.sizes[2] > blockBytes);
        QCOMPARE(again.stream, usual.stream);

        for (const Run *run : {&runs, &usual, &either, &again}) {
            bool ended = false;
            QCOMPARE(inflateRaw(run->stream, &ended), all);
            QVERIFY(ended);
        }
    }

    void aSecondTryOfTheSameStrategyChangesNothing()
    {
        const QList<QByteArray> inputs{prose(), grain(4)};
        DeflateBlockQueue queue(1);
        const Run once = deflate(queue, inputs, Z_RLE, -1);
        const Run twice = deflate(queue, inputs, Z_RLE, Z_RLE);
        QCOMPARE(twice.stream, once.stream);
    }
};

QTEST_GUILESS_MAIN(TestDeflateBlockQueue)
#include "tst_deflateblockqueue.moc"
