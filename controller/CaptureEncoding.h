// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PngEncoder.h"

// How a capture is compressed for the link it is about to travel. On a fast link the encoding
// time is most of the wait, so the fastest setting wins; on a slow one the bytes are, and a
// stronger setting that costs a few tens of milliseconds saves more in sending time: on a busy
// full-HD screen, the Paeth filter with each band also deflated as runs is some 33 % smaller than
// level 1 with Up, for about 50 ms more on two cores, which the link repays below some 8 MB/s.
// (Level 3 instead of 1 would make the usual, not run-length, form only some 6 % smaller, for
// 40 ms more.)
class CaptureEncoding
{
public:
    static constexpr double slowLinkBytesPerSecond = 8e6;

    // `uplinkBytesPerSecond`: as the last upload showed it, 0 when not known yet.
    static PngEncoder::Settings forUplink(double uplinkBytesPerSecond);
};
