// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QRect>
#include <QString>
#include <QVector>
#include <qwindowdefs.h>

// Top-level windows as the window manager describes them (EWMH): the active one, the one under a
// point, their frame rectangles and titles. Window ids are client windows, 0 meaning none.
class WindowLocator
{
public:
    // The window manager's active window (_NET_ACTIVE_WINDOW), or 0.
    static WId activeWindow();

    // The window's outer rectangle in root coordinates, including the frame the window manager
    // drew around it (_NET_FRAME_EXTENTS); null when the window cannot be read.
    static QRect frameGeometry(WId window);

    // The topmost visible top-level window whose frame contains `rootPoint`, skipping `exclude`
    // (our own overlay). Uses the window manager's stacking list, or the root's children in
    // stacking order when there is no window manager. 0 when there is none.
    static WId windowAt(const QPoint &rootPoint, WId exclude = 0);

    // The frames of every visible top-level window but `exclude`, topmost first, read once: what
    // windowAt() would find anywhere on a screen that does not change meanwhile (a frozen one).
    static QVector<QRect> visibleFrames(WId exclude = 0);

    // The window's title (_NET_WM_NAME, else WM_NAME); empty when it has none.
    static QString title(WId window);
};
