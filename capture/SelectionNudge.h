// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QRect>
#include <Qt>

// What the arrow keys do to the region overlay's selection. An arrow moves it by one pixel (ten
// with Ctrl) and keeps its size; with Shift it resizes it instead, Right and Down growing and
// Left and Up shrinking it, while its top-left corner stays. A resize goes by the overlay's step
// (1, or 8 for screencasts, whose sizes stay multiples of 8), ten steps with Ctrl, and never
// makes the selection smaller than `minimum` (one step, or 80 x 80 for screencasts). The
// selection never leaves `bounds` (the virtual desktop in overlay coordinates): a move stops at
// the edge, a resize that does not fit is cut to the largest one that does.
class SelectionNudge
{
public:
    // True for the four arrow keys, the only keys apply() changes anything for.
    static bool isNudgeKey(int key);

    // The selection after `key` with `modifiers`; unchanged for other keys and for an empty
    // selection.
    static QRect apply(const QRect &selection, int key, Qt::KeyboardModifiers modifiers, int step,
                       const QRect &bounds);
};
