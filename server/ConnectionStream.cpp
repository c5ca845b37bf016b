// SPDX-License-Identifier: GPL-3.0-or-later
#include "ConnectionStream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <openssl/ssl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

namespace {

// Large enough that a body streams in a few calls per megabyte; a TLS record holds 16 KiB.
const std::size_t bufferSize = 256 * 1024;

// Moves bytes between one socket, bare or under TLS, and the HTTP parser. Every read ends in
// receive(), which holds it to the pacer's allowance and shows plain bytes to the tap. read() and
// readInPlace() hand out the unread range [begin, end) of the buffer and call fill() once it is
// empty; readInto() drains that range first and then bypasses the buffer. Writes are neither
// buffered nor paced. The read position is kept without a lock, so one thread at a time may read.
void addressOf(const sockaddr_storage &address, std::string &ip, int &port)
{
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto &v4 = reinterpret_cast<const sockaddr_in &>(address);
        inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        port = ntohs(v4.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto &v6 = reinterpret_cast<const sockaddr_in6 &>(address);
        inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        port = ntohs(v6.sin6_port);
    }
    ip = text;
}

} // namespace

ConnectionStream::ConnectionStream(int fd, SSL *ssl, int readTimeoutMs, int writeTimeoutMs)
    : fd(fd), ssl(ssl), readTimeoutMs(readTimeoutMs), writeTimeoutMs(writeTimeoutMs),
      buffer(bufferSize)
{
}

bool ConnectionStream::hasBuffered() const
{
    // OpenSSL may hold decrypted bytes of a record it has already taken off the socket. poll()
    // does not see those, so without SSL_pending() a wait could run to its time-out with data at
    // hand.
    return begin < end || (ssl && SSL_pending(ssl) > 0);
}

// True on any event, including a hang-up or an error, which the following read or write then
// reports. A signal restarts the wait with the full time-out.
bool ConnectionStream::waitFor(short events, int timeoutMs) const
{
    pollfd p{fd, events, 0};
    for (;;) {
        const int ready = poll(&p, 1, timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        return ready > 0;
    }
}

bool ConnectionStream::is_readable() const
{
    return hasBuffered() || waitFor(POLLIN, readTimeoutMs);
}

bool ConnectionStream::is_writable() const
{
    return waitFor(POLLOUT, writeTimeoutMs);
}

// Call only with the buffer used up, as unread bytes are dropped. Resetting the range first leaves
// the buffer empty if the read fails.
bool ConnectionStream::fill()
{
    begin = end = 0;
    const ssize_t got = receive(buffer.data(), buffer.size());
    if (got <= 0)
        return false;
    end = static_cast<std::size_t>(got);
    return true;
}

ssize_t ConnectionStream::receive(char *into, std::size_t want)
{
    if (pacer.limited()) {
        // Sleeps until the pacer allows at least one byte, then shrinks the request to fit:
        // wanting 262144 with 4096 allowed reads at most 4096.
        for (;;) {
            UploadPacer::Clock::duration wait;
            const std::size_t allowed = pacer.allowance(UploadPacer::Clock::now(), wait);
            if (allowed > 0) {
                want = std::min(want, allowed);
                break;
            }
            std::this_thread::sleep_for(wait);
        }
    }
    for (;;) {
        ssize_t got;
        if (ssl) {
            // SSL_read() takes an int, so the size is capped at 1 GiB.
            got = SSL_read(ssl, into, static_cast<int>(std::min<std::size_t>(want, 1 << 30)));
            if (got <= 0) {
                const int error = SSL_get_error(ssl, static_cast<int>(got));
                if (error == SSL_ERROR_WANT_READ && waitFor(POLLIN, readTimeoutMs))
                    continue;
                if (error == SSL_ERROR_SYSCALL && errno == EINTR)
                    continue;
                return -1;
            }
        } else {
            // The socket blocks with the listener's receive time-out: no poll before each read.
            got = recv(fd, into, want, 0);
            if (got < 0 && errno == EINTR)
                continue;
            // An orderly close (0) becomes -1 too, so callers see the end and an error alike.
            if (got <= 0)
                return -1;
            if (tap)
                tap(into, static_cast<std::size_t>(got));
        }
        // Reports what arrived, not what was allowed, since a read may return less.
        pacer.consumed(static_cast<std::size_t>(got));
        return got;
    }
}

// May return fewer bytes than asked: with 100 left in the buffer, a request for 300 gets 100, and
// only the next call reads from the connection.
ssize_t ConnectionStream::read(char *ptr, size_t size)
{
    if (begin == end && !fill())
        return -1;
    const std::size_t n = std::min(size, end - begin);
    std::memcpy(ptr, buffer.data() + begin, n);
    begin += n;
    return static_cast<ssize_t>(n);
}

ssize_t ConnectionStream::readInPlace(const char *&data, std::size_t size)
{
    if (begin == end && !fill())
        return -1;
    const std::size_t n = std::min(size, end - begin);
    data = buffer.data() + begin;
    begin += n;
    return static_cast<ssize_t>(n);
}

ssize_t ConnectionStream::readInto(char *ptr, std::size_t size)
{
    if (begin < end)
        return read(ptr, size);
    // A recv() of zero bytes returns 0, which receive() would turn into a failure.
    if (size == 0)
        return 0;
    return receive(ptr, size);
}

ssize_t ConnectionStream::write(const char *ptr, size_t size)
{
    for (;;) {
        if (ssl) {
            const int sent = SSL_write(ssl, ptr, static_cast<int>(std::min<size_t>(size, 1 << 30)));
            if (sent > 0)
                return sent;
            const int error = SSL_get_error(ssl, sent);
            // OpenSSL expects an interrupted write to be repeated with the same data and size,
            // which the loop does.
            if (error == SSL_ERROR_WANT_WRITE && waitFor(POLLOUT, writeTimeoutMs))
                continue;
            if (error == SSL_ERROR_SYSCALL && errno == EINTR)
                continue;
            return -1;
        }
        // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE,
        // which by default ends the process. The result may be less than `size`.
        const ssize_t sent = send(fd, ptr, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        return sent;
    }
}

// When the call fails, `ip` and `port` keep the values the caller gave them.
void ConnectionStream::get_remote_ip_and_port(std::string &ip, int &port) const
{
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    if (getpeername(fd, reinterpret_cast<sockaddr *>(&address), &size) == 0)
        addressOf(address, ip, port);
}

void ConnectionStream::get_local_ip_and_port(std::string &ip, int &port) const
{
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) == 0)
        addressOf(address, ip, port);
}
