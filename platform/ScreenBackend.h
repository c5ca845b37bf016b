// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

// How the program reads the screen, chosen once per run.
//
// In a Wayland session the X server (XWayland) cannot show other clients' pixels: a grab of its
// root window comes back black or fails. There the desktop's Screenshot portal is the only way
// to the screen. On an X11 desktop the X server is read directly, as it always was.
class ScreenBackend
{
public:
    enum class Kind
    {
        X11,    // the X root window (MIT-SHM or GetImage), the EWMH active window
        Portal, // org.freedesktop.portal.Screenshot; windows from the compositor where it tells
    };

    // The choice for an environment: `override` is SNAPVALE_SCREEN_BACKEND ("x11" or "portal",
    // for tests and for users whose session is detected wrongly); otherwise WAYLAND_DISPLAY or
    // XDG_SESSION_TYPE=wayland mean a Wayland session. An override the program does not know is
    // ignored.
    static Kind choose(const QByteArray &override, const QByteArray &waylandDisplay,
                       const QByteArray &sessionType);

    // The choice for this process's environment, made on first use and written to the log once
    // with the reason.
    static Kind current();

    // "x11" or "portal".
    static QString name(Kind kind);

    // True in a Wayland session, whatever the backend (an override may still pick X11).
    static bool isWaylandSession();
};
