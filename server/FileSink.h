// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Writes a stream of bytes into a file from a thread of its own, so that taking in the next
// bytes and putting the last ones into the file go on at the same time.
//
// Bytes are gathered in a few fixed buffers; while all of them wait for the file, write() waits
// too, so memory stays at their size whatever the length of the stream. A failed write shows in
// close(); later bytes are then dropped. A stream that fits in one buffer (most uploads) is
// written by close() itself: no thread is started and only the buffer it needs is taken, so a
// small file costs no more than its bytes.
class FileSink
{
public:
    FileSink();
    // Closes the file if close() has not been called.
    ~FileSink();
    FileSink(const FileSink &) = delete;
    FileSink &operator=(const FileSink &) = delete;

    // Creates or truncates `path`; false when it cannot be opened.
    bool open(const std::string &path);
    void write(const char *data, std::size_t size);
    // Room where the caller may put the next bytes itself (a read straight from the network):
    // `room` bytes at the address returned, which lies `ahead` bytes past where the next write
    // goes, so that up to `ahead` bytes from elsewhere can still be written first. A write()
    // of bytes from that very place takes them as they are, without copying; bytes written
    // there that the caller does not pass on are simply overwritten later. Valid until the
    // next call; null when the sink is not open.
    char *space(std::size_t ahead, std::size_t &room);
    // Writes what is left, waits for the file and closes it; false when any write failed.
    bool close();

private:
    static constexpr std::size_t BufferSize = 1 << 20;
    static constexpr int BufferCount = 4;
    // space() starts a fresh buffer rather than offer less than this.
    static constexpr std::size_t MinimumSpace = 64 * 1024;

    struct Filled
    {
        int buffer;
        std::size_t size;
    };

    void run();
    // Hands the current buffer to the writing thread and takes a free one.
    void handOver();
    static bool writeAll(int fd, const char *data, std::size_t size);

    int fd = -1;
    std::vector<std::unique_ptr<char[]>> buffers; // taken when first needed
    int current = -1;
    std::size_t used = 0;

    std::mutex lock;
    std::condition_variable changed;
    std::vector<int> free;
    std::deque<Filled> filled;
    bool finishing = false;
    bool failed = false;
    std::thread writer;
};
