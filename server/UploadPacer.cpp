// SPDX-License-Identifier: GPL-3.0-or-later
#include "UploadPacer.h"

#include <algorithm>
#include <cmath>

// Meters how many bytes a connection may read. The caller asks allowance(), reads at most that
// much and reports the amount to consumed(), which lowers the credit. The bucket starts full and
// holds 5 ms of traffic but at least 1500 bytes: 1,000,000 bytes per second gives 5000, 100,000
// gives 1500.
UploadPacer::UploadPacer(double bytesPerSecond)
    : rate(bytesPerSecond), burst(std::max(1500.0, bytesPerSecond / 200)), credit(burst)
{
}

std::size_t UploadPacer::allowance(Clock::time_point now, Clock::duration &wait)
{
    wait = Clock::duration::zero();
    if (rate <= 0)
        return static_cast<std::size_t>(-1);
    // The first call has no earlier time to measure from, so it only starts the clock.
    if (started) {
        const double seconds = std::chrono::duration<double>(now - last).count();
        credit = std::min(burst, credit + seconds * rate);
    }
    started = true;
    last = now;
    if (credit >= 1)
        return static_cast<std::size_t>(credit);
    // Time until one whole byte is earned, plus half a millisecond: at 1000 bytes per second and
    // no credit, 1.5 ms.
    wait = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>((1 - credit) / rate + 0.0005));
    return 0;
}
