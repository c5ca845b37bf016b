// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QVector>

// The selection a double-click on a window gives in the region overlay, from the window's frame
// in screen coordinates: the frame in overlay coordinates, and with step 8 (screencasts) its
// size rounded up to multiples of 8 and at least `minimum`, growing right and down from the
// frame's top-left corner. The overlay outlines the same rectangle under the pointer before
// the double-click, so what is shown is what is taken.
class WindowPickRect
{
public:
    // `origin`: the virtual desktop's top-left corner in screen coordinates.
    static QRect fromFrame(const QRect &frame, const QPoint &origin, int step,
                           const QSize &minimum);

    // The pick under `overlayPoint` among `framesTopFirst` (screen coordinates, topmost window
    // first); null when no frame contains the point.
    static QRect under(const QVector<QRect> &framesTopFirst, const QPoint &overlayPoint,
                       const QPoint &origin, int step, const QSize &minimum);
};
