// SPDX-License-Identifier: GPL-3.0-or-later
#include "DisplayProbe.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

bool DisplayProbe::available()
{
    // A platform other than X chosen by the user (offscreen, wayland, vnc) is the user's word;
    // the toolkit reports its own failure to open it.
    const char *platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && *platform && std::strncmp(platform, "xcb", 3) != 0)
        return true;
    const char *display = std::getenv("DISPLAY");
    if (!display || !*display)
        return false;
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    const bool reached = connection && !xcb_connection_has_error(connection);
    if (connection)
        xcb_disconnect(connection);
    return reached;
}
