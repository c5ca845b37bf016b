// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowPickRect.h"

#include "ScreenGrab.h"

// Turns the window frame under the pointer into an overlay selection: under() hit-tests in screen
// coordinates, then fromFrame() shifts and rounds the match.
QRect WindowPickRect::fromFrame(const QRect &frame, const QPoint &origin, int step,
                                const QSize &minimum)
{
    // Checked first, because step 8 would otherwise grow a null frame to the minimum size.
    if (frame.isNull()) {
        return QRect();
    }
    QRect selection = frame.translated(-origin);
    if (step == 8) {
        const int width = roundUpToStep8(selection.width(), minimum.width());
        const int height = roundUpToStep8(selection.height(), minimum.height());
        selection.setSize(QSize(width, height));
    }
    return selection;
}

QRect WindowPickRect::under(const QVector<QRect> &framesTopFirst, const QPoint &overlayPoint,
                            const QPoint &origin, int step, const QSize &minimum)
{
    const QPoint screenPoint = overlayPoint + origin;
    // The first hit wins, so list order decides between overlapping windows.
    for (const QRect &frame : framesTopFirst) {
        if (frame.contains(screenPoint)) {
            return fromFrame(frame, origin, step, minimum);
        }
    }
    return QRect();
}
