// SPDX-License-Identifier: GPL-3.0-or-later
#include "OverlayPlacement.h"

#include <QtGlobal>

namespace {

// The position along one axis that keeps [position, position + length) inside
// [low, low + span), `margin` away from both ends when there is room for it; the low end wins
// when the box is longer than the span.
int clampAxis(int position, int length, int low, int span, int margin)
{
    // The margin shrinks where the screen is barely larger than the box.
    const int inset = qBound(0, (span - length) / 2, margin);
    const int lowest = low + inset;
    const int highest = low + span - inset - length;
    if (highest < lowest) {
        return low;
    }
    return qBound(lowest, position, highest);
}

} // namespace

QRect OverlayPlacement::ontoScreen(const QRect &box, const QRect &screen)
{
    return QRect(QPoint(clampAxis(box.x(), box.width(), screen.x(), screen.width(), margin),
                        clampAxis(box.y(), box.height(), screen.y(), screen.height(), margin)),
                 box.size());
}

QRect OverlayPlacement::sizeLabel(const QRect &selection, const QSize &label, const QRect &screen)
{
    const QRect inside(QPoint(selection.right() + 1 - margin - label.width(),
                              selection.bottom() + 1 - margin - label.height()),
                       label);
    if (selection.adjusted(margin, margin, -margin, -margin).contains(inside) &&
        screen.adjusted(margin, margin, -margin, -margin).contains(inside)) {
        return inside;
    }
    const int left = selection.right() + 1 - label.width();
    const QRect below(QPoint(left, selection.bottom() + 1 + margin), label);
    if (below.bottom() <= screen.bottom() - margin) {
        return ontoScreen(below, screen);
    }
    const QRect above(QPoint(left, selection.top() - margin - label.height()), label);
    if (above.top() >= screen.top() + margin) {
        return ontoScreen(above, screen);
    }
    return ontoScreen(inside, screen);
}

QRect OverlayPlacement::magnifier(const QPoint &pointer, const QSize &size, const QRect &screen,
                                  const QRect &avoid)
{
    QRect box(pointer + QPoint(pointerDistance, pointerDistance), size);
    if (box.right() > screen.right() - margin) {
        box.moveRight(pointer.x() - pointerDistance);
    }
    if (box.bottom() > screen.bottom() - margin) {
        box.moveBottom(pointer.y() - pointerDistance);
    }
    box = ontoScreen(box, screen);
    if (avoid.isNull() || !box.intersects(avoid)) {
        return box;
    }
    const QRect inside = screen.adjusted(margin, margin, -margin, -margin);
    // Below-right, below-left, above-right, above-left.
    for (const QPoint &side : {QPoint(1, 1), QPoint(-1, 1), QPoint(1, -1), QPoint(-1, -1)}) {
        QRect other(QPoint(0, 0), size);
        if (side.x() > 0) {
            other.moveLeft(pointer.x() + pointerDistance);
        } else {
            other.moveRight(pointer.x() - pointerDistance);
        }
        if (side.y() > 0) {
            other.moveTop(pointer.y() + pointerDistance);
        } else {
            other.moveBottom(pointer.y() - pointerDistance);
        }
        if (inside.contains(other) && !other.intersects(avoid)) {
            return other;
        }
    }
    // In a corner only one side has room: moved just above the label there, or left of it.
    QRect above = box;
    above.moveBottom(avoid.top() - margin - 1);
    if (inside.contains(above)) {
        return above;
    }
    QRect left = box;
    left.moveRight(avoid.left() - margin - 1);
    if (inside.contains(left)) {
        return left;
    }
    return box;
}
