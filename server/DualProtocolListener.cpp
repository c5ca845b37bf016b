// SPDX-License-Identifier: GPL-3.0-or-later
#include "DualProtocolListener.h"

#include "RequestRecorder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace {

const int maxConnections = 128;
const int firstByteTimeoutMs = 30000;
const int idleTimeoutMs = 120000;
const std::size_t maxHead = 64 * 1024;

int connectLoopback(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

// Sends the whole piece, waiting while `fd` takes nothing. With `untilPeerEnds`, gives up when
// the peer has ended its side with nothing left to read: a listener that cut the connection
// stops reading, and waiting for it to take the rest would hold the client's side open forever.
bool sendAll(int fd, const char *data, std::size_t size, bool untilPeerEnds)
{
    bool watchEnd = untilPeerEnds;
    while (size > 0) {
        pollfd p{fd, static_cast<short>(POLLOUT | (watchEnd ? POLLIN : 0)), 0};
        const int ready = poll(&p, 1, idleTimeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0 || (p.revents & (POLLERR | POLLHUP)))
            return false;
        if (p.revents & POLLIN) {
            char byte = 0;
            if (recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0)
                return false;
            // An answer is waiting: the piece goes on, and the answer is passed back after it (or,
            // should the listener take no more, instead of it).
            watchEnd = false;
        }
        if (!(p.revents & POLLOUT))
            continue;
        const ssize_t sent = send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (sent <= 0)
            return false;
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

// Follows the requests of one plain HTTP connection: records each head, skips each body by its
// Content-Length. A chunked body (or a head too large) ends the tracking for the connection.
class HeadTracker
{
public:
    explicit HeadTracker(RequestRecorder &recorder) : recorder(recorder) {}

    void feed(const char *data, std::size_t size)
    {
        while (size > 0 && !gaveUp) {
            if (bodyLeft > 0) {
                const std::size_t skip = static_cast<std::size_t>(
                    std::min<long long>(bodyLeft, static_cast<long long>(size)));
                bodyLeft -= static_cast<long long>(skip);
                data += skip;
                size -= skip;
                continue;
            }
            head.append(data, size);
            size = 0;
            const auto end = head.find("\r\n\r\n");
            if (end == std::string::npos) {
                if (head.size() > maxHead)
                    gaveUp = true;
                return;
            }
            const std::string rest = head.substr(end + 4);
            head.resize(end + 2);
            finishHead();
            head.clear();
            if (!rest.empty())
                feed(rest.data(), rest.size());
            return;
        }
    }

private:
    void finishHead()
    {
        std::vector<std::pair<std::string, std::string>> headers;
        const auto firstEnd = head.find("\r\n");
        const std::string requestLine = head.substr(0, firstEnd);
        std::size_t start = firstEnd + 2;
        bodyLeft = 0;
        while (start < head.size()) {
            const auto end = head.find("\r\n", start);
            const std::string line = head.substr(start, end - start);
            start = end + 2;
            const auto colon = line.find(':');
            if (colon == std::string::npos)
                continue;
            std::string name = line.substr(0, colon);
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(" \t"));
            std::string lower;
            for (char c : name)
                lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (lower == "content-length") {
                try {
                    bodyLeft = std::stoll(value);
                } catch (...) {
                    gaveUp = true;
                }
            } else if (lower == "transfer-encoding") {
                gaveUp = true;
            }
            headers.emplace_back(name, value);
        }
        const auto space1 = requestLine.find(' ');
        const auto space2 = requestLine.rfind(' ');
        if (space1 == std::string::npos || space2 == space1) {
            gaveUp = true;
            return;
        }
        recorder.recordRawHead(requestLine.substr(0, space1),
                               requestLine.substr(space1 + 1, space2 - space1 - 1), headers);
    }

    RequestRecorder &recorder;
    std::string head;
    long long bodyLeft = 0;
    bool gaveUp = false;
};

} // namespace

DualProtocolListener::DualProtocolListener(int httpPort, int httpsPort, RequestRecorder &recorder)
    : httpPort(httpPort), httpsPort(httpsPort), recorder(recorder)
{
}

DualProtocolListener::~DualProtocolListener()
{
    stop();
}

int DualProtocolListener::bind(int port)
{
    listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd < 0)
        return -1;
    const int on = 1;
    setsockopt(listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(listenFd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        listen(listenFd, 64) != 0 ||
        getsockname(listenFd, reinterpret_cast<sockaddr *>(&address), &size) != 0) {
        close(listenFd);
        listenFd = -1;
        return -1;
    }
    return ntohs(address.sin_port);
}

void DualProtocolListener::run()
{
    while (!stopping) {
        const int client = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (stopping)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        if (active >= maxConnections) {
            close(client);
            continue;
        }
        ++active;
        std::thread([this, client]() {
            serve(client);
            --active;
        }).detach();
    }
}

void DualProtocolListener::stop()
{
    if (stopping.exchange(true))
        return;
    if (listenFd >= 0)
        shutdown(listenFd, SHUT_RDWR);
}

void DualProtocolListener::serve(int client)
{
    const int on = 1;
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    pollfd first{client, POLLIN, 0};
    unsigned char byte = 0;
    if (poll(&first, 1, firstByteTimeoutMs) <= 0 || recv(client, &byte, 1, MSG_PEEK) != 1) {
        close(client);
        return;
    }
    // Every TLS connection opens with a handshake record, content type 22.
    const bool tls = byte == 0x16;
    const int upstream = connectLoopback(tls ? httpsPort : httpPort);
    if (upstream < 0) {
        close(client);
        return;
    }
    HeadTracker tracker(recorder);
    std::vector<char> buffer(256 * 1024);
    bool clientOpen = true, upstreamOpen = true;
    bool clientRefused = false; // the listener took no more of the client's bytes
    while (clientOpen || upstreamOpen) {
        pollfd fds[2] = {{client, static_cast<short>(clientOpen ? POLLIN : 0), 0},
                         {upstream, static_cast<short>(upstreamOpen ? POLLIN : 0), 0}};
        const int ready = poll(fds, 2, idleTimeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        bool failed = false;
        for (int side = 0; side < 2 && !failed; ++side) {
            if (!(fds[side].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const int from = side == 0 ? client : upstream;
            const int to = side == 0 ? upstream : client;
            const ssize_t got = recv(from, buffer.data(), buffer.size(), 0);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                failed = true;
                break;
            }
            if (got == 0) {
                // A half close travels on, so "closed right after the reply" stays visible.
                shutdown(to, SHUT_WR);
                (side == 0 ? clientOpen : upstreamOpen) = false;
                continue;
            }
            if (side == 0 && !tls && recorder.enabled())
                tracker.feed(buffer.data(), static_cast<std::size_t>(got));
            if (!sendAll(to, buffer.data(), static_cast<std::size_t>(got), side == 0)) {
                if (side == 1) {
                    failed = true;
                } else {
                    // The listener has stopped taking the request (it cut it, or answered early
                    // and closed): the client's bytes stop here, what it answered still goes back.
                    clientOpen = false;
                    clientRefused = true;
                }
            }
        }
        if (failed)
            break;
        if (!upstreamOpen)
            break; // the listener has finished with this connection; nothing more can come back
    }
    close(upstream);
    if (clientRefused) {
        // A client still sending would get a reset on close, which can wipe out the answer it
        // has not read yet: it is told the end first, and what it still sends is read briefly.
        shutdown(client, SHUT_WR);
        pollfd rest{client, POLLIN, 0};
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (std::chrono::steady_clock::now() < until && poll(&rest, 1, 100) > 0 &&
               recv(client, buffer.data(), buffer.size(), 0) > 0) {
        }
    }
    close(client);
}
