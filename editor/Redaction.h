// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QPoint>
#include <QSizeF>

// The two ways a redaction area hides what lies under it. Both throw the detail away rather
// than soften it: the covered pixels are first averaged over cells whose size grows with the
// area (so a line of text drawn over with a redaction keeps no more than a few samples across
// its height), which no sharpening can bring back.
class Redaction
{
public:
    // Side in pixels of the cells averaged for an area of this size: a quarter of its shorter
    // side, at least 4 and at most 32.
    static int cellSize(const QSizeF &covered);
    // Averaged over cells of `cell` pixels, then smoothed, so that the area looks blurred. The
    // result is opaque and of the source's size.
    static QImage blurred(const QImage &source, int cell);
    // Each cell filled with its average colour. Cells lie on a grid through `gridOrigin` (in
    // the source's pixels), so the blocks stay put on the image while the area moves.
    static QImage pixelated(const QImage &source, int cell, const QPoint &gridOrigin);
};
