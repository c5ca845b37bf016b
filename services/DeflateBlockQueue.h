// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QThreadPool>
#include <QtGlobal>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// Compresses blocks of a raw deflate stream on every core and hands them back in the order they
// were submitted.
//
// A long input is cut into blocks; each block is deflated on its own, primed with the 32 KiB
// that precede it (its dictionary) and ended with a sync flush, so that the outputs of all blocks
// of one input, laid end to end, form one valid deflate stream. The last block of an input ends
// the stream. A block whose deflated form would not be smaller than its bytes goes out as stored
// deflate blocks instead, and so does a large block whose samples at the fastest level do not
// shrink (already compressed data), without the full attempt. Each block also carries the CRC-32 of
// its bytes; the caller joins them with crc32_combine().
//
// A block may instead carry a `prepare` step that fills its input and dictionary on the pool
// thread, right before the compression: a caller that can produce any block's bytes on its own
// (image rows, say) then has that work spread over the cores too. Such a block may also ask for
// the Adler-32 of its bytes (zlib streams) instead of the CRC-32, and for its own level and
// strategy, or for two strategies tried in turn, keeping the smaller output.
//
// Blocks come from a fixed set owned by the queue, so memory stays the same however much passes
// through it (a block with two strategies also uses one more output buffer and deflater on its
// pool thread). All calls are made from one thread; only the compression runs on the pool.
class DeflateBlockQueue
{
public:
    static constexpr int BlockSize = 256 * 1024;
    static constexpr int WindowSize = 32 * 1024;

    struct Block
    {
        // Filled in by the caller.
        std::vector<char> input;      // BlockSize bytes of room
        int size = 0;                 // bytes of input in use
        std::vector<char> dictionary; // up to WindowSize bytes preceding the input
        bool deflate = true;          // false: only the CRC is computed
        bool last = false;            // ends the deflate stream
        // Whether data that looks already compressed may be stored without a full attempt.
        bool mayStore = true;
        bool first = false; // for the caller's bookkeeping
        quint64 tag = 0;    // for the caller's bookkeeping
        // Run on the pool thread before anything else; fills input, size and dictionary.
        std::function<void(Block &)> prepare;
        bool adler = false; // checksum is Adler-32 instead of CRC-32
        int level = -1;     // zlib level; -1 is zlib's default
        int strategy = 0;   // zlib strategy
        // A second zlib strategy to try as well (-1: none); the smaller output is kept.
        int alternativeStrategy = -1;

        // Filled in by the compression. Its storage may be exchanged for another of the same
        // size while the block is compressed.
        std::vector<char> output;
        int outputSize = 0;
        bool storedForm = false; // the output is the input as stored deflate blocks
        quint32 crc = 0;         // or the Adler-32, see `adler`

        bool finished = false; // guarded by the queue's lock
    };

    // `threads` 0 picks one per core.
    explicit DeflateBlockQueue(int threads = 0);
    // Waits for the blocks still being compressed.
    ~DeflateBlockQueue();

    DeflateBlockQueue(const DeflateBlockQueue &) = delete;
    DeflateBlockQueue &operator=(const DeflateBlockQueue &) = delete;

    // A free block (its fields reset), or nullptr when all are submitted or held: take() the
    // oldest one first.
    Block *acquire();
    // Starts compressing `block`; blocks come back from take() in the order of these calls.
    void submit(Block *block);
    // Gives back a block that was acquired but not submitted, or one returned by take().
    void release(Block *block);
    // The oldest submitted block once it is compressed; with `wait` false, nullptr while it is
    // still being worked on (or when nothing is submitted).
    Block *take(bool wait);
    // Submitted blocks not taken yet.
    int pending() const { return int(queue.size()); }
    bool hasFree() const { return !spare.empty(); }

private:
    static void compress(Block &block);
    static void storeAsIs(Block &block);

    QThreadPool pool;
    std::vector<std::unique_ptr<Block>> blocks;
    std::vector<Block *> spare;
    std::deque<Block *> queue;
    std::mutex lock;
    std::condition_variable done;
};
