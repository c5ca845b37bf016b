// SPDX-License-Identifier: GPL-3.0-or-later
#include "SelectionNudge.h"

#include <QtGlobal>

namespace {

// A length grown or shrunk by `change`, not below `minimum` and, when growing, not beyond `room`
// (then the largest length of the form minimum + k * step that fits; never less than before).
int resizedLength(int length, int change, int step, int minimum, int room)
{
    int wanted = qMax(minimum, length + change);
    if (change > 0 && wanted > room) {
        const int fits = room >= minimum ? room - (room - minimum) % step : length;
        wanted = qMax(length, fits);
    }
    return wanted;
}

} // namespace

bool SelectionNudge::isNudgeKey(int key)
{
    return key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
}

QRect SelectionNudge::apply(const QRect &selection, int key, Qt::KeyboardModifiers modifiers,
                            int step, const QRect &bounds)
{
    if (!isNudgeKey(key) || selection.isEmpty() || step < 1) {
        return selection;
    }
    const int times = modifiers.testFlag(Qt::ControlModifier) ? 10 : 1;
    const int dx = key == Qt::Key_Right ? 1 : key == Qt::Key_Left ? -1 : 0;
    const int dy = key == Qt::Key_Down ? 1 : key == Qt::Key_Up ? -1 : 0;

    if (!modifiers.testFlag(Qt::ShiftModifier)) {
        QRect moved = selection.translated(dx * times, dy * times);
        // Stops at the edge; a selection larger than the desktop keeps its top-left on it.
        moved.moveLeft(qMax(bounds.left(), qMin(moved.left(), bounds.right() + 1 - moved.width())));
        moved.moveTop(qMax(bounds.top(), qMin(moved.top(), bounds.bottom() + 1 - moved.height())));
        return moved;
    }

    const int minimum = step == 8 ? step * 10 : step;
    QRect resized = selection;
    if (dx != 0) {
        resized.setWidth(resizedLength(selection.width(), dx * times * step, step, minimum,
                                       bounds.right() + 1 - selection.left()));
    } else {
        resized.setHeight(resizedLength(selection.height(), dy * times * step, step, minimum,
                                        bounds.bottom() + 1 - selection.top()));
    }
    return resized;
}
