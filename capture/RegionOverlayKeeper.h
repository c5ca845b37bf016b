// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>

class RegionSelect;

// Keeps the region overlay's window between uses, hidden, so that the next overlay appears in
// the time of the screen grab alone.
//
// A new full-screen window needs a new buffer of the desktop's size (8 MB at 1920x1080), shared
// with the X server, and both sides take a page fault on every 4 KiB page of it the first time
// it is drawn and shown: on a virtual machine that costs more than the grab itself. The window
// kept here keeps its buffer, already mapped on both sides. Its frozen picture is let go
// between uses; only the window's buffer stays.
class RegionOverlayKeeper
{
public:
    RegionOverlayKeeper() = default;
    ~RegionOverlayKeeper();
    RegionOverlayKeeper(const RegionOverlayKeeper &) = delete;
    RegionOverlayKeeper &operator=(const RegionOverlayKeeper &) = delete;

    // An overlay over the desktop as it is now, not shown yet: the kept one when it still fits
    // the desktop, else a new one. Either way the desktop was frozen just now.
    RegionSelect *take(bool captureCursor, int step);
    // The overlay is finished with (hidden, its answer read): kept for the next take() when it
    // can serve again, else deleted later.
    void giveBack(RegionSelect *overlay);

private:
    QPointer<RegionSelect> kept;
};
