// SPDX-License-Identifier: GPL-3.0-or-later
#include "UplinkEstimate.h"

// Keeps the latest usable sample as bytes per second, counting 0 ms as 1.
void UplinkEstimate::record(qint64 bytes, qint64 milliseconds)
{
    if (bytes < smallestTelling || milliseconds < 0)
        return;
    rate = double(bytes) * 1000.0 / double(qMax<qint64>(milliseconds, 1));
}
