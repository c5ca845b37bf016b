// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtGlobal>

// How fast uploads leave this machine, as the last upload large enough to tell showed it: the
// body's size over the time from sending its first byte to the answer. A small body's time is
// mostly the round trip and says little about the rate.
class UplinkEstimate
{
public:
    static constexpr qint64 smallestTelling = 512 * 1024;

    void record(qint64 bytes, qint64 milliseconds);
    // 0 while nothing has told.
    double bytesPerSecond() const { return rate; }

private:
    double rate = 0;
};
