// SPDX-License-Identifier: GPL-3.0-or-later
#include "DisplayProbe.h"

#include <xcb/xcb.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The Wayland socket WAYLAND_DISPLAY names: a path of its own, or a name in XDG_RUNTIME_DIR.
bool waylandSocketExists()
{
    const char *name = std::getenv("WAYLAND_DISPLAY");
    if (!name || !*name)
        return false;
    std::string path = name;
    if (path.front() != '/') {
        const char *runtime = std::getenv("XDG_RUNTIME_DIR");
        if (!runtime || !*runtime)
            return false;
        path = std::string(runtime) + "/" + path;
    }
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

} // namespace

bool DisplayProbe::available()
{
    // A platform other than X chosen by the user (offscreen, wayland, vnc) is the user's word;
    // the toolkit reports its own failure to open it.
    const char *platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && *platform && std::strncmp(platform, "xcb", 3) != 0)
        return true;
    // A Wayland session without XWayland: the toolkit must be told to use its Wayland platform,
    // which it picks by itself only where XDG_SESSION_TYPE says "wayland".
    const bool wayland = (!platform || !*platform) && waylandSocketExists();
    const char *display = std::getenv("DISPLAY");
    if (!display || !*display) {
        if (wayland)
            setenv("QT_QPA_PLATFORM", "wayland", 1);
        return wayland;
    }
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    const bool reached = connection && !xcb_connection_has_error(connection);
    if (connection)
        xcb_disconnect(connection);
    if (!reached && wayland) {
        setenv("QT_QPA_PLATFORM", "wayland", 1);
        return true;
    }
    return reached;
}
