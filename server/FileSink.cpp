// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileSink.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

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
    if (buffers.empty()) {
        buffers.resize(BufferCount);
        for (auto &buffer : buffers)
            buffer.resize(BufferSize);
    }
    free.clear();
    filled.clear();
    for (int i = 1; i < BufferCount; ++i)
        free.push_back(i);
    current = 0;
    used = 0;
    finishing = false;
    failed = false;
    writer = std::thread(&FileSink::run, this);
    return true;
}

void FileSink::write(const char *data, std::size_t size)
{
    if (fd < 0)
        return;
    while (size > 0) {
        const std::size_t room = std::min(size, BufferSize - used);
        std::memcpy(buffers[std::size_t(current)].data() + used, data, room);
        used += room;
        data += room;
        size -= room;
        if (used == BufferSize)
            handOver();
    }
}

void FileSink::handOver()
{
    std::unique_lock<std::mutex> guard(lock);
    filled.push_back({current, used});
    changed.notify_all();
    changed.wait(guard, [this] { return !free.empty(); });
    current = free.back();
    free.pop_back();
    used = 0;
}

bool FileSink::close()
{
    if (fd < 0)
        return true;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (used > 0)
            filled.push_back({current, used});
        used = 0;
        finishing = true;
    }
    changed.notify_all();
    writer.join();
    bool ok = !failed;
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
            if (filled.empty())
                return;
            next = filled.front();
            filled.pop_front();
        }
        const char *data = buffers[std::size_t(next.buffer)].data();
        std::size_t left = next.size;
        bool ok;
        {
            std::lock_guard<std::mutex> guard(lock);
            ok = !failed;
        }
        while (ok && left > 0) {
            const ssize_t written = ::write(fd, data, left);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0) {
                ok = false;
                break;
            }
            data += written;
            left -= std::size_t(written);
        }
        {
            std::lock_guard<std::mutex> guard(lock);
            failed = failed || !ok;
            free.push_back(next.buffer);
        }
        changed.notify_all();
    }
}
