// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Whether a graphical session can be reached, asked before the toolkit is started: the toolkit
// ends the process outright when its display cannot be opened, while commands that need no
// window (help, version, handing a command to the running instance) should work without one.
class DisplayProbe
{
public:
    // True when the environment chooses a toolkit platform other than X, the X display in
    // DISPLAY accepts a connection, or a Wayland compositor's socket is there (WAYLAND_DISPLAY);
    // in the last case without a usable X display it sets QT_QPA_PLATFORM=wayland.
    static bool available();
};
