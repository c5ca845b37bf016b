// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QRect>
#include <qwindowdefs.h>

// Windows of ours that another client holds inside one of its own windows, as a tray host does
// with a tray icon (XEmbed).
class EmbeddedWindow
{
public:
    // The window's rectangle in root coordinates while another client holds it and shows it:
    // it is viewable and its parent is not the root window. Null while it is still a top-level
    // window of its own (not yet docked, or the host has gone), is unmapped, or cannot be read.
    static QRect rootGeometry(WId window);
};
