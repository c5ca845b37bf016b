// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// Where the region overlay puts its small panels: the size label of the selection and the
// magnifier beside the pointer. Both are always wholly on the screen they belong to, a margin
// away from its edges where the screen is large enough, so nothing is cut at a corner.
// All rectangles are in one coordinate system (the overlay's); `screen` is the monitor the panel
// belongs to.
class OverlayPlacement
{
public:
    // Space kept between a panel and what it is placed against, and from the screen's edges.
    static constexpr int margin = 4;
    // How far the magnifier stays from the pointer, so that it never hides the pixel it shows.
    static constexpr int pointerDistance = 24;

    // The size label: inside the selection at its bottom-right corner when it fits there, else
    // just below the selection, right-aligned with it, else just above it; then moved onto the
    // screen. A label larger than the screen keeps its top-left corner on the screen.
    static QRect sizeLabel(const QRect &selection, const QSize &label, const QRect &screen);

    // The magnifier: below and right of the pointer; on the other side of it horizontally or
    // vertically where that side has no room; then moved onto the screen. Where that covers
    // `avoid` (the size label), the first of the four sides of the pointer that keeps off it
    // and off the screen's edges is taken instead, or else the same side moved above the
    // label or left of it.
    static QRect magnifier(const QPoint &pointer, const QSize &size, const QRect &screen,
                           const QRect &avoid = QRect());

    // `box` moved (not resized) so that it lies on `screen`, `margin` inside its edges where
    // the screen leaves room for that.
    static QRect ontoScreen(const QRect &box, const QRect &screen);
};
