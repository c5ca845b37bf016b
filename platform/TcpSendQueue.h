// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

// How much a connected TCP socket lets a writer queue that the peer's window does not yet allow
// to be sent.
//
// By default the system takes as much as its send buffer holds, megabytes on a fast link, and
// sends it later, when the receiver's acknowledgements open its window. When the receiver runs
// on the same machine, that later sending happens in the receiver's reading thread: the sender's
// work is billed to the very process that is already the slower end of the transfer. With a
// small limit the writer is told the socket is full instead, writes again when it has room, and
// its bytes go out in its own time. What is in flight is not counted. Over a real link the
// receiver's machine does none of that work, and a long queue is what keeps the link busy while
// the writer is away, so the limit is for local peers.
class TcpSendQueue
{
public:
    // Unsent bytes at which a socket to a peer on this machine stops taking more: the system
    // wakes the writer again below half of it.
    static constexpr int loopbackUnsentBytes = 64 * 1024;

    // Limits the unsent bytes of the connected TCP socket `descriptor` to about `bytes`; false
    // when the system does not take it (not a TCP socket, an older kernel), which changes nothing.
    static bool limitUnsent(qintptr descriptor, int bytes);
};
