// SPDX-License-Identifier: GPL-3.0-or-later
#include "TcpSendQueue.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

// Refuses a negative descriptor or a limit of zero or less before asking the system; the option
// affects this socket alone.
bool TcpSendQueue::limitUnsent(qintptr descriptor, int bytes)
{
    if (descriptor < 0 || bytes <= 0)
        return false;
    return setsockopt(int(descriptor), IPPROTO_TCP, TCP_NOTSENT_LOWAT, &bytes, sizeof bytes) == 0;
}
