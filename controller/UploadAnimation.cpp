// SPDX-License-Identifier: GPL-3.0-or-later
#include "UploadAnimation.h"

#include <algorithm>

// Maps progress to the highest frame it allows and moves the shown frame up to it tick by tick.
int UploadAnimation::frameForProgress(int progress)
{
    return std::clamp(progress, 0, 100) / 7;
}

int UploadAnimation::nextFrame(int frame, int progress)
{
    if (frame > checkMarkFrame)
        return frame;
    // Only the way up is gradual: from frame 9 at 20 % the next frame is 2 at once.
    return std::min(frame + 1, frameForProgress(progress));
}
