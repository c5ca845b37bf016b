// SPDX-License-Identifier: GPL-3.0-or-later
#include "InstanceSocket.h"

#include "Sha1.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Waits until `fd` is ready for `events` or the deadline passes.
bool waitFor(int fd, short events, Clock::time_point deadline)
{
    pollfd p{fd, events, 0};
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // The time left is worked out anew after each interrupting signal, so signals cannot
        // stretch the wait. It must not go below 0, as poll() takes a negative timeout as endless;
        // with 0 it still reports what is ready already.
        const int ready = poll(&p, 1, left > 0 ? int(left) : 0);
        if (ready < 0 && errno == EINTR)
            continue;
        return ready > 0;
    }
}

} // namespace

std::string InstanceSocket::baseName(const std::string &programPath)
{
    // The path is hashed byte for byte, so another spelling of the same file gives another name.
    return "snapvale-" + Sha1::hex(programPath).substr(0, 16);
}

InstanceSocket::Result InstanceSocket::deliver(const std::string &socketPath,
                                               const std::string &message, int timeoutMs)
{
    sockaddr_un address{};
    // One byte of sun_path has to stay free for the terminating zero, which the zeroed address
    // supplies.
    if (socketPath.size() >= sizeof address.sun_path)
        return Result::NoInstance;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socketPath.data(), socketPath.size());

    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Result::NoInstance;
    // A local connect either succeeds at once or fails at once (no listener, no file).
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        close(fd);
        return Result::NoInstance;
    }

    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // The length goes out highest byte first: 300 bytes of text are announced as 00 00 01 2c.
    const auto length = std::uint32_t(message.size());
    std::string packet;
    packet.reserve(4 + message.size());
    packet += char(length >> 24);
    packet += char(length >> 16);
    packet += char(length >> 8);
    packet += char(length);
    packet += message;
    const char *data = packet.data();
    std::size_t left = packet.size();
    while (left > 0) {
        // MSG_NOSIGNAL turns a vanished listener into an error instead of a SIGPIPE that would end
        // the launch; MSG_DONTWAIT leaves the waiting to waitFor(), which knows the deadline.
        const ssize_t sent = send(fd, data, left, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            data += sent;
            left -= std::size_t(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitFor(fd, POLLOUT, deadline))
            continue;
        close(fd);
        return Result::NotAnswered;
    }
    char answer = 0;
    ssize_t got = -1;
    // Uses what the sending left of the same deadline. On a timeout got stays negative, and when
    // the other side closes without an answer it is 0; both end as NotAnswered.
    while (waitFor(fd, POLLIN, deadline)) {
        got = recv(fd, &answer, 1, MSG_DONTWAIT);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        break;
    }
    close(fd);
    return got == 1 && answer == '1' ? Result::Delivered : Result::NotAnswered;
}
