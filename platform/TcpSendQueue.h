// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

// How much a connected TCP socket lets a writer queue that the peer's window does not yet allow
// to be sent.
//
// By default the system takes as much as its send buffer holds, megabytes on a fast link, and
// sends it later, when the receiver's acknowledgements open its window. On one machine that later
// sending runs in the receiver's reading thread: the sender's work is billed to the very process
// that is already the slower end of the transfer. With a small limit the writer is told the
// socket is full instead, writes again when it has room, and its bytes go out in its own time.
// What is in flight is not counted, so a slow or distant link is kept as busy as before.
class TcpSendQueue
{
public:
    // Unsent bytes, beyond the window, at which the socket stops taking more: large enough to
    // refill the window between two turns of a busy event loop, small enough to be sent at once.
    static constexpr int uploadUnsentBytes = 64 * 1024;

    // Limits the unsent bytes of the connected TCP socket `descriptor` to about `bytes`; false
    // when the system does not take it (not a TCP socket, an older kernel), which changes nothing.
    static bool limitUnsent(qintptr descriptor, int bytes);
};
