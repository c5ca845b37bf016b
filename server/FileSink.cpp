// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileSink.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

// Gathers a stream in buffers that travel by index: the caller fills the current one, handOver()
// queues it, run() writes it on the second thread and puts its index back among the free ones. One
// mutex guards both lists and the two flags, and one condition variable serves both directions.
// close() drains the queue and joins the thread, after which open() can start again with the
// buffers already taken.
FileSink::FileSink() = default;

FileSink::~FileSink()
{
    close();
}

bool FileSink::open(const std::string &path)
{
    close();
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    if (buffers.empty())
        buffers.resize(BufferCount);
    if (!buffers[0])
        buffers[0].reset(new char[BufferSize]);
    // No lock is needed here: the close() above has joined any earlier writing thread.
    free.clear();
    filled.clear();
    for (int i = 1; i < BufferCount; ++i)
        free.push_back(i);
    current = 0;
    used = 0;
    finishing = false;
    failed = false;
    return true;
}

void FileSink::write(const char *data, std::size_t size)
{
    if (fd < 0)
        return;
    while (size > 0) {
        // A full buffer is handed over at once, so there is room for at least one byte here and
        // the loop advances.
        const std::size_t room = std::min(size, BufferSize - used);
        char *at = buffers[std::size_t(current)].get() + used;
        // Bytes put in place through space() need no copy; bytes a little further on in the
        // same buffer move down (the ranges may overlap).
        if (data != at)
            std::memmove(at, data, room);
        used += room;
        data += room;
        size -= room;
        if (used == BufferSize)
            handOver();
    }
}

char *FileSink::space(std::size_t ahead, std::size_t &room)
{
    room = 0;
    if (fd < 0)
        return nullptr;
    // With 70000 bytes left and 100 ahead, 65636 are needed, so the buffer stays and 69900 are
    // offered. An unused buffer is not exchanged, since another would be no larger.
    if (used > 0 && BufferSize - used < ahead + MinimumSpace)
        handOver();
    if (BufferSize - used <= ahead)
        return nullptr;
    room = BufferSize - used - ahead;
    return buffers[std::size_t(current)].get() + used + ahead;
}

void FileSink::handOver()
{
    // The stream outgrew one buffer: from here on the file is written alongside.
    if (!writer.joinable())
        writer = std::thread(&FileSink::run, this);
    std::unique_lock<std::mutex> guard(lock);
    filled.push_back({current, used});
    changed.notify_all();
    changed.wait(guard, [this] { return !free.empty(); });
    current = free.back();
    free.pop_back();
    used = 0;
    guard.unlock();
    if (!buffers[std::size_t(current)])
        buffers[std::size_t(current)].reset(new char[BufferSize]);
}

bool FileSink::writeAll(int fd, const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        // A short write goes round again with the rest; a result of zero counts as failure, or the
        // loop might not end.
        if (written <= 0)
            return false;
        data += written;
        size -= std::size_t(written);
    }
    return true;
}

bool FileSink::close()
{
    if (fd < 0)
        return true;
    bool ok = true;
    if (!writer.joinable()) {
        ok = writeAll(fd, buffers[std::size_t(current)].get(), used);
        used = 0;
    } else {
        {
            std::lock_guard<std::mutex> guard(lock);
            if (used > 0)
                filled.push_back({current, used});
            used = 0;
            finishing = true;
        }
        changed.notify_all();
        writer.join();
        ok = !failed;
    }
    if (::close(fd) != 0)
        ok = false;
    fd = -1;
    return ok;
}

void FileSink::run()
{
    for (;;) {
        Filled next{};
        {
            std::unique_lock<std::mutex> guard(lock);
            changed.wait(guard, [this] { return !filled.empty() || finishing; });
            // Finishing ends the thread only once the queue is empty, so close() loses no queued
            // buffer.
            if (filled.empty())
                return;
            next = filled.front();
            filled.pop_front();
        }
        bool ok;
        {
            std::lock_guard<std::mutex> guard(lock);
            ok = !failed;
        }
        ok = ok && writeAll(fd, buffers[std::size_t(next.buffer)].get(), next.size);
        {
            std::lock_guard<std::mutex> guard(lock);
            failed = failed || !ok;
            // The buffer goes back even after a failed write; otherwise handOver() could wait
            // forever for a free one.
            free.push_back(next.buffer);
        }
        changed.notify_all();
    }
}
