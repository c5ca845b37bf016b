// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "UploadPacer.h"

#include <httplib.h>

#include <functional>
#include <vector>

// The listener's view of one accepted connection, plain or TLS, for the HTTP parser. Reads go
// through one large buffer, so a request body arrives in a few large system calls however small
// the pieces the parser asks for; the parser reads request heads byte by byte.
class ConnectionStream : public httplib::Stream
{
public:
    // `ssl` may be null (plain HTTP). Timeouts apply to each wait for the peer.
    ConnectionStream(int fd, SSL *ssl, int readTimeoutMs, int writeTimeoutMs);

    // Sees every byte read from a plain connection, before the parser does.
    void setTap(std::function<void(const char *, std::size_t)> tap) { this->tap = std::move(tap); }
    void setPacer(const UploadPacer &pacer) { this->pacer = pacer; }
    // Bytes already taken from the connection and not yet given to the parser.
    bool hasBuffered() const;

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char *ptr, size_t size) override;
    // Like read(), without the copy: `data` points at up to `size` bytes in the buffer, valid
    // until the next read.
    ssize_t readInPlace(const char *&data, std::size_t size);
    // Like read(), but once the buffer is empty the connection is read straight into `ptr`: a
    // large body lands where it is going without a pass through the buffer.
    ssize_t readInto(char *ptr, std::size_t size);
    ssize_t write(const char *ptr, size_t size) override;
    void get_remote_ip_and_port(std::string &ip, int &port) const override;
    void get_local_ip_and_port(std::string &ip, int &port) const override;
    socket_t socket() const override { return fd; }

private:
    bool fill();
    // One read from the connection into `into`, paced and tapped; <= 0 at the end or on error.
    ssize_t receive(char *into, std::size_t want);
    bool waitFor(short events, int timeoutMs) const;

    int fd;
    SSL *ssl;
    int readTimeoutMs;
    int writeTimeoutMs;
    std::vector<char> buffer;
    std::size_t begin = 0;
    std::size_t end = 0;
    std::function<void(const char *, std::size_t)> tap;
    UploadPacer pacer;
};
