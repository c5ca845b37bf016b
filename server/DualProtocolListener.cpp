// SPDX-License-Identifier: GPL-3.0-or-later
#include "DualProtocolListener.h"

#include "ConnectionStream.h"
#include "RawHeadTracker.h"
#include "RequestRecorder.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>

namespace {

const int firstByteTimeoutMs = 30000;
// Connections are served by a pool thread each for as long as they stay open; clients keep
// theirs open between requests.
const std::size_t poolThreads = 64;
const int keepAliveSeconds = 10;
const std::size_t keepAliveRequests = 1000;

int milliseconds(time_t seconds, time_t microseconds)
{
    return static_cast<int>(seconds * 1000 + microseconds / 1000);
}

} // namespace

DualProtocolListener::DualProtocolListener(RequestRecorder &recorder) : recorder(recorder)
{
    new_task_queue = [] { return new httplib::ThreadPool(poolThreads); };
    set_tcp_nodelay(true);
    set_keep_alive_timeout(keepAliveSeconds);
    set_keep_alive_max_count(keepAliveRequests);
}

DualProtocolListener::~DualProtocolListener()
{
    if (context)
        SSL_CTX_free(context);
}

bool DualProtocolListener::setCertificate(const std::string &certFile, const std::string &keyFile,
                                          std::string &error)
{
    SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx) {
        error = "cannot create a TLS context";
        return false;
    }
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_options(ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_SESSION_RESUMPTION_ON_RENEGOTIATION);
    if (SSL_CTX_use_certificate_chain_file(ctx, certFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(ctx) != 1) {
        error = "cannot load certificate " + certFile + " and key " + keyFile;
        SSL_CTX_free(ctx);
        return false;
    }
    if (context)
        SSL_CTX_free(context);
    context = ctx;
    return true;
}

bool DualProtocolListener::process_and_close_socket(socket_t sock)
{
    // Replies are written in a few pieces (head, body); with Nagle on, the last piece would wait
    // for the peer's delayed acknowledgement, some 40 ms per exchange.
    const int on = 1;
    setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (uploadRate > 0) {
        // A small receive window, so the sender feels the rate instead of filling a buffer.
        const int window = 64 * 1024;
        setsockopt(sock, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
    }

    pollfd first{sock, POLLIN, 0};
    unsigned char byte = 0;
    int ready;
    do {
        ready = poll(&first, 1, firstByteTimeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready > 0 && recv(sock, &byte, 1, MSG_PEEK) == 1) {
        // Every TLS connection opens with a handshake record, content type 22.
        if (byte == 0x16) {
            std::unique_ptr<SSL, decltype(&SSL_free)> ssl(context ? SSL_new(context) : nullptr,
                                                          &SSL_free);
            if (ssl && SSL_set_fd(ssl.get(), sock) == 1 && SSL_accept(ssl.get()) == 1) {
                serve(sock, ssl.get());
                SSL_shutdown(ssl.get());
            }
            ERR_clear_error();
        } else {
            serve(sock, nullptr);
        }
    }

    // A client still sending when the connection ends (an answer given before the whole body,
    // a cut upload) would get a reset on close, which can wipe out the answer it has not read
    // yet: it is told the end first, and what it still sends is read for a moment.
    int pending = 0;
    if (ioctl(sock, FIONREAD, &pending) == 0 && pending > 0) {
        shutdown(sock, SHUT_WR);
        char sink[16384];
        pollfd rest{sock, POLLIN, 0};
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (std::chrono::steady_clock::now() < until && poll(&rest, 1, 100) > 0 &&
               recv(sock, sink, sizeof sink, 0) > 0) {
        }
    }
    close(sock);
    return true;
}

bool DualProtocolListener::waitForNextRequest(int sock, bool buffered) const
{
    if (buffered)
        return true;
    // Waits in short steps, so that stopping the listener ends idle connections promptly.
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::seconds(keep_alive_timeout_sec_);
    pollfd p{sock, POLLIN, 0};
    while (svr_sock_ != INVALID_SOCKET) {
        const int ready = poll(&p, 1, 100);
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
        if (std::chrono::steady_clock::now() >= until)
            return false;
    }
    return false;
}

thread_local bool DualProtocolListener::tlsConnection = false;
thread_local ConnectionStream *DualProtocolListener::currentStream = nullptr;

ConnectionStream *DualProtocolListener::servingStream()
{
    return currentStream;
}

bool DualProtocolListener::servingTls()
{
    return tlsConnection;
}

void DualProtocolListener::serve(int sock, SSL *ssl)
{
    ConnectionStream stream(sock, ssl, milliseconds(read_timeout_sec_, read_timeout_usec_),
                            milliseconds(write_timeout_sec_, write_timeout_usec_));
    std::unique_ptr<RawHeadTracker> tracker;
    if (!ssl && recorder.enabled()) {
        tracker = std::make_unique<RawHeadTracker>(recorder);
        stream.setTap(
            [&tracker](const char *data, std::size_t size) { tracker->feed(data, size); });
    }
    if (uploadRate > 0)
        stream.setPacer(UploadPacer(uploadRate));

    // The addresses are the request's to carry (the listener's own loop sets them too): faults
    // find their connection by them, and addresses are built from them.
    std::string remoteAddr;
    std::string localAddr;
    int remotePort = -1;
    int localPort = -1;
    stream.get_remote_ip_and_port(remoteAddr, remotePort);
    stream.get_local_ip_and_port(localAddr, localPort);
    // An answer the listener makes before a request is read whole (a malformed one) gets no
    // request set up: it learns the connection's scheme from here.
    tlsConnection = ssl != nullptr;
    currentStream = &stream;
    struct Forget
    {
        ~Forget() { currentStream = nullptr; }
    } forget;
    for (std::size_t left = keep_alive_max_count_;
         left > 0 && waitForNextRequest(sock, stream.hasBuffered()); --left) {
        bool closed = false;
        const bool ok = process_request(stream, left == 1, closed, [&](httplib::Request &req) {
            req.ssl = ssl;
            req.remote_addr = remoteAddr;
            req.remote_port = remotePort;
            req.local_addr = localAddr;
            req.local_port = localPort;
        });
        if (!ok || closed)
            break;
    }
}
