// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <string>

class RequestRecorder;

// One loopback port that speaks both HTTP and HTTPS, as the service's host does on its standard
// ports: each connection is passed on to the HTTP or the HTTPS listener depending on whether it
// opens with a TLS handshake. A client whose host setting names one host and port can then use
// either scheme. On plain HTTP connections it also records each request head exactly as it
// arrived, headers in their order, which the listeners themselves do not keep.
class DualProtocolListener
{
public:
    DualProtocolListener(int httpPort, int httpsPort, RequestRecorder &recorder);
    ~DualProtocolListener();
    DualProtocolListener(const DualProtocolListener &) = delete;
    DualProtocolListener &operator=(const DualProtocolListener &) = delete;

    // Binds 127.0.0.1:port (0 picks one); returns the port, or -1.
    int bind(int port);
    // Accepts until stop(); runs on the calling thread.
    void run();
    void stop();

private:
    void serve(int client);

    int httpPort;
    int httpsPort;
    RequestRecorder &recorder;
    int listenFd = -1;
    std::atomic<bool> stopping{false};
    std::atomic<int> active{0};
};
