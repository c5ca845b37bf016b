// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The tray icon's upload animation as plain numbers.
//
// Frame 0 is the ordinary icon, frames 1 to 13 fill up, frame 14 is the check mark. Each 7 per
// cent of progress is one frame (0-6 % frame 0, 98-100 % frame 14); on every tick of the
// animation timer the shown frame moves one step towards the progress, and never ahead of it.
class UploadAnimation
{
public:
    static constexpr int frameCount = 15;
    static constexpr int checkMarkFrame = 14;
    // Shown while an archive is being packed.
    static constexpr int packingFrame = 4;
    static constexpr int tickMilliseconds = 200;

    // The frame the progress (a percentage, negative when unknown) allows.
    static int frameForProgress(int progress);

    // The frame to show after one tick from `frame`.
    static int nextFrame(int frame, int progress);
};
