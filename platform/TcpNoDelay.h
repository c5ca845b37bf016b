// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

// Turns Nagle's algorithm off on this process's TCP connections to a given port, sockets it did
// not make itself included.
//
// The toolkit's HTTP connections keep Nagle on and give no access to their sockets. A POST goes
// out as two writes, the request head and then its body, and the body waits for the server to
// acknowledge the head, which a server that is itself waiting for the body delays by some 40 ms.
// Turned off while the body waits, the body goes out at once, and nothing waits on that
// connection again.
class TcpNoDelay
{
public:
    // Every connected TCP socket of this process whose peer port is `port`: Nagle off. Returns
    // how many were changed (those already off are left alone).
    static int applyToPeerPort(quint16 port);
};
