// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QRect>

// Reads sway's layout tree (the reply to IPC GET_TREE, JSON).
class SwayTree
{
public:
    // The rectangle, in layout coordinates, of the window that has the focus: the node marked
    // "focused" that is a window ("con" or "floating_con" with an application behind it), its
    // "rect" including the borders and title bar sway draws. Null when no window has the focus
    // (an empty workspace) or the text is not such a tree.
    static QRect focusedWindowRect(const QByteArray &json);
};
