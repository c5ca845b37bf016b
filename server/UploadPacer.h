// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstddef>

// Holds one connection's intake to a fixed rate, as a slow uplink would: a token bucket that
// allows a small burst (a few milliseconds' worth) and no more, so time spent idle between
// requests is not saved up for the next upload. A rate of 0 lets everything through.
class UploadPacer
{
public:
    using Clock = std::chrono::steady_clock;

    explicit UploadPacer(double bytesPerSecond = 0);

    bool limited() const { return rate > 0; }
    // How many bytes may be read at `now`, and how long to wait first when none may.
    std::size_t allowance(Clock::time_point now, Clock::duration &wait);
    void consumed(std::size_t bytes) { credit -= static_cast<double>(bytes); }

private:
    double rate;
    double burst;
    double credit;
    Clock::time_point last;
    bool started = false;
};
