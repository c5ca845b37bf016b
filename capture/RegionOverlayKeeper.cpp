// SPDX-License-Identifier: GPL-3.0-or-later
#include "RegionOverlayKeeper.h"

#include "RegionSelect.h"

// Holds at most one hidden overlay for reuse. take() empties the slot and hands the overlay to the
// caller, giveBack() refills the slot, and the destructor deletes what is still in it.
RegionOverlayKeeper::~RegionOverlayKeeper()
{
    delete kept.data();
}

RegionSelect *RegionOverlayKeeper::take(bool captureCursor, int step)
{
    RegionSelect *overlay = kept.data();
    kept = nullptr;
    if (overlay && overlay->fitsDesktop()) {
        overlay->freezeDesktop(captureCursor, step);
        return overlay;
    }
    delete overlay;
    return new RegionSelect(captureCursor, step);
}

void RegionOverlayKeeper::giveBack(RegionSelect *overlay)
{
    if (!overlay || overlay == kept.data())
        return;
    overlay->hide();
    overlay->letGoOfDesktop();
    // An overlay is deleted if the slot is taken or the desktop's geometry has changed.
    if (!kept && overlay->fitsDesktop()) {
        kept = overlay;
        return;
    }
    // The answer may still be on its way through the caller's stack.
    overlay->deleteLater();
}
