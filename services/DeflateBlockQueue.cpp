// SPDX-License-Identifier: GPL-3.0-or-later
#include "DeflateBlockQueue.h"

#include <QRunnable>
#include <QThread>

#include <cstring>

#include <zlib.h>

namespace {

// Largest payload of one stored deflate block.
constexpr int StoredPieceSize = 65535;

int storedFormSize(int size)
{
    const int pieces = qMax(1, (size + StoredPieceSize - 1) / StoredPieceSize);
    return size + 5 * pieces;
}

// A block is first tasted at a few places with the fastest level; where none of the samples
// shrinks by this much, the block is taken for already compressed (images, archives, video) and
// stored without the full attempt, which would cost as much as deflating text and gain nothing.
constexpr int ProbeSize = 4096;
constexpr int ProbeMinimumBlock = 64 * 1024;
constexpr double ProbeShrinkRatio = 0.97;

// One compressor per pool thread and level, reset for every block: setting one up costs more
// than a small block does.
class ThreadDeflater
{
public:
    explicit ThreadDeflater(int level) : level(level) {}

    ~ThreadDeflater()
    {
        if (ready)
            deflateEnd(&stream);
    }

    z_stream *get() { return get(level, Z_DEFAULT_STRATEGY); }

    // Set up again only when the level or strategy changes from the last block's.
    z_stream *get(int wantedLevel, int wantedStrategy)
    {
        if (ready && (wantedLevel != level || wantedStrategy != strategy)) {
            deflateEnd(&stream);
            ready = false;
        }
        level = wantedLevel;
        strategy = wantedStrategy;
        if (!ready) {
            stream = z_stream{};
            ready = deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 8, strategy) == Z_OK;
            return ready ? &stream : nullptr;
        }
        return deflateReset(&stream) == Z_OK ? &stream : nullptr;
    }

private:
    int level;
    int strategy = Z_DEFAULT_STRATEGY;
    z_stream stream{};
    bool ready = false;
};

thread_local ThreadDeflater threadDeflater(Z_DEFAULT_COMPRESSION);
thread_local ThreadDeflater probeDeflater(1);
thread_local ThreadDeflater alternativeDeflater(Z_DEFAULT_COMPRESSION);

// Deflates the block's input with `stream` into `out` (`room` bytes); the bytes produced, or -1
// when that fails or is no smaller than the stored form.
int deflateBlock(z_stream *stream, const DeflateBlockQueue::Block &block, char *out, size_t room)
{
    if (!stream)
        return -1;
    if (!block.dictionary.empty() &&
        deflateSetDictionary(stream, reinterpret_cast<const Bytef *>(block.dictionary.data()),
                             uInt(block.dictionary.size())) != Z_OK) {
        return -1;
    }
    // Anything no smaller than the stored form is not worth keeping: output room beyond that
    // only has to hold the stored form itself.
    const int worthwhile = storedFormSize(block.size);
    const uInt available = uInt(qMin(room, size_t(worthwhile)));
    stream->next_in = reinterpret_cast<Bytef *>(const_cast<char *>(block.input.data()));
    stream->avail_in = uInt(block.size);
    stream->next_out = reinterpret_cast<Bytef *>(out);
    stream->avail_out = available;
    const int ret = deflate(stream, block.last ? Z_FINISH : Z_SYNC_FLUSH);
    const int produced = int(available - stream->avail_out);
    const bool packed = block.last
                            ? ret == Z_STREAM_END
                            : (ret == Z_OK && stream->avail_in == 0 && stream->avail_out > 0);
    return packed && produced < worthwhile ? produced : -1;
}

// True when samples from the start, the middle and the end of `data` all resist compression.
bool looksIncompressible(const char *data, int size)
{
    if (size < ProbeMinimumBlock)
        return false;
    z_stream *stream = probeDeflater.get();
    if (!stream)
        return false;
    char out[ProbeSize + 256];
    const int starts[] = {0, size / 2 - ProbeSize / 2, size - ProbeSize};
    for (const int start : starts) {
        if (deflateReset(stream) != Z_OK)
            return false;
        stream->next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data + start));
        stream->avail_in = ProbeSize;
        stream->next_out = reinterpret_cast<Bytef *>(out);
        stream->avail_out = sizeof(out);
        if (deflate(stream, Z_FINISH) != Z_STREAM_END)
            return false;
        const int produced = int(sizeof(out)) - int(stream->avail_out);
        if (produced < ProbeSize * ProbeShrinkRatio)
            return false;
    }
    return true;
}

} // namespace

DeflateBlockQueue::DeflateBlockQueue(int threads)
{
    const int workers = threads > 0 ? threads : qMax(1, QThread::idealThreadCount());
    pool.setMaxThreadCount(workers);
    // Enough blocks for every worker to have one in hand and one waiting, plus the one being
    // read and the one being written.
    const int count = 2 * workers + 2;
    const int outputRoom = storedFormSize(BlockSize) + BlockSize / 64 + 64;
    for (int i = 0; i < count; ++i) {
        auto block = std::make_unique<Block>();
        block->input.resize(BlockSize);
        block->dictionary.reserve(WindowSize);
        block->output.resize(size_t(outputRoom));
        spare.push_back(block.get());
        blocks.push_back(std::move(block));
    }
}

DeflateBlockQueue::~DeflateBlockQueue()
{
    pool.waitForDone();
}

DeflateBlockQueue::Block *DeflateBlockQueue::acquire()
{
    if (spare.empty())
        return nullptr;
    Block *block = spare.back();
    spare.pop_back();
    block->size = 0;
    block->dictionary.clear();
    block->deflate = true;
    block->last = false;
    block->mayStore = true;
    block->first = false;
    block->tag = 0;
    block->prepare = nullptr;
    block->adler = false;
    block->level = Z_DEFAULT_COMPRESSION;
    block->strategy = Z_DEFAULT_STRATEGY;
    block->alternativeStrategy = -1;
    block->outputSize = 0;
    block->storedForm = false;
    block->crc = 0;
    block->finished = false;
    return block;
}

void DeflateBlockQueue::submit(Block *block)
{
    queue.push_back(block);
    QRunnable *job = QRunnable::create([this, block] {
        compress(*block);
        {
            std::lock_guard<std::mutex> guard(lock);
            block->finished = true;
        }
        done.notify_all();
    });
    pool.start(job);
}

void DeflateBlockQueue::release(Block *block)
{
    spare.push_back(block);
}

DeflateBlockQueue::Block *DeflateBlockQueue::take(bool wait)
{
    if (queue.empty())
        return nullptr;
    Block *front = queue.front();
    std::unique_lock<std::mutex> guard(lock);
    if (!front->finished) {
        if (!wait)
            return nullptr;
        done.wait(guard, [front] { return front->finished; });
    }
    guard.unlock();
    queue.pop_front();
    return front;
}

void DeflateBlockQueue::compress(Block &block)
{
    if (block.prepare)
        block.prepare(block);
    const auto *in = reinterpret_cast<const Bytef *>(block.input.data());
    block.crc = block.adler ? quint32(adler32(adler32(0, nullptr, 0), in, uInt(block.size)))
                            : quint32(crc32(crc32(0, nullptr, 0), in, uInt(block.size)));
    if (!block.deflate)
        return;

    if (block.mayStore && looksIncompressible(block.input.data(), block.size)) {
        storeAsIs(block);
        return;
    }
    int produced = deflateBlock(threadDeflater.get(block.level, block.strategy), block,
                                block.output.data(), block.output.size());
    if (block.alternativeStrategy >= 0 && block.alternativeStrategy != block.strategy &&
        block.level != 0) {
        // The other way of looking for repeats, into a buffer of this thread's: the smaller
        // output is kept.
        thread_local std::vector<char> other;
        other.resize(block.output.size());
        const int otherSize =
            deflateBlock(alternativeDeflater.get(block.level, block.alternativeStrategy), block,
                         other.data(), other.size());
        if (otherSize >= 0 && (produced < 0 || otherSize < produced)) {
            std::swap(other, block.output);
            produced = otherSize;
        }
    }
    if (produced < 0) {
        storeAsIs(block);
        return;
    }
    block.outputSize = produced;
}

void DeflateBlockQueue::storeAsIs(Block &block)
{
    // Stored blocks start on a byte boundary, which the block before (a sync flush) left.
    char *out = block.output.data();
    int at = 0;
    int done = 0;
    do {
        const int piece = qMin(StoredPieceSize, block.size - done);
        const bool final = block.last && done + piece == block.size;
        out[at++] = char(final ? 1 : 0);
        out[at++] = char(piece & 0xff);
        out[at++] = char(piece >> 8);
        out[at++] = char(~piece & 0xff);
        out[at++] = char((~piece >> 8) & 0xff);
        std::memcpy(out + at, block.input.data() + done, size_t(piece));
        at += piece;
        done += piece;
    } while (done < block.size);
    block.outputSize = at;
    block.storedForm = true;
}
