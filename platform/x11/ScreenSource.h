// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QRect>

// The pixels of the X root window, which on X11 spans every monitor of the virtual desktop.
class ScreenSource
{
public:
    // False when the program does not run on an X server (e.g. the offscreen platform).
    static bool isAvailable();

    // A copy of `rect` (root coordinates) as it is on the screen now, in Format_RGB32. Parts of
    // `rect` that lie outside the root window come out black, so the image always has the
    // rectangle's size. A null image when the server cannot be read or uses a pixel layout other
    // than 32 bits per pixel with 8-bit red, green and blue channels.
    static QImage grab(const QRect &rect);

    // Sends pending requests to the server. Hiding a window only queues an unmap request; code
    // that waits for the window to be gone without running the event loop must flush first.
    static void flush();
};
