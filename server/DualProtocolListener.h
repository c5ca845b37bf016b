// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "UploadPacer.h"

#include <httplib.h>

#include <string>

class ConnectionStream;
class RequestRecorder;

// One loopback port that speaks both HTTP and HTTPS, as the service's host does on its standard
// ports, so a client whose host setting names one host and port can use either scheme. Each
// accepted connection is looked at without taking a byte (a TLS connection opens with a
// handshake record) and then served right here, by this listener's own thread, in plain or
// through TLS: no second connection, no copying of the bytes. On plain HTTP connections it also
// records each request head exactly as it arrived, headers in their order, which the parsed
// request does not keep.
class DualProtocolListener : public httplib::Server
{
public:
    explicit DualProtocolListener(RequestRecorder &recorder);
    ~DualProtocolListener() override;
    DualProtocolListener(const DualProtocolListener &) = delete;
    DualProtocolListener &operator=(const DualProtocolListener &) = delete;

    // Loads the certificate chain and key for TLS connections; false (with error) when it fails.
    bool setCertificate(const std::string &certFile, const std::string &keyFile,
                        std::string &error);
    // Reads every connection's bytes at no more than this rate (0: unlimited).
    void setUploadRate(double bytesPerSecond) { uploadRate = bytesPerSecond; }

    bool is_valid() const override { return context != nullptr; }

    // Whether the connection this thread serves right now came through TLS.
    static bool servingTls();
    // The connection this thread serves right now, or null on a thread of another listener. A
    // route handler may read its request's body from it directly: the parser reads heads byte
    // by byte, so the body is all still there.
    static ConnectionStream *servingStream();

private:
    bool process_and_close_socket(socket_t sock) override;
    void serve(int sock, SSL *ssl);
    bool waitForNextRequest(int sock, bool buffered) const;

    static thread_local bool tlsConnection;
    static thread_local ConnectionStream *currentStream;

    RequestRecorder &recorder;
    SSL_CTX *context = nullptr;
    double uploadRate = 0;
};
