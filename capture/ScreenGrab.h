// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPixmap>
#include <QRect>

class QPainter;

// Turning part of the screen into a pixmap, and two small helpers the capture paths share.
//
// Rectangles are in screen coordinates of the virtual desktop (the union of all monitors) with
// inclusive corners. A null pixmap means nothing was captured; nothing here throws. Everything
// runs on the calling thread and nothing is cached between calls.

// In a Wayland session (see ScreenBackend) every grab goes through the desktop's Screenshot
// portal: one picture of the whole layout, cut to what was asked; the active window is the one
// the compositor reports as focused (sway), else the user draws it. The pointer is not drawn
// there. A full-screen or window picture that is all black is refused (see BlackPicture).

// The bounding rectangle of all monitors.
QRect desktopGeometry();

// Exactly `rect`, or the whole virtual desktop when `rect` is null. With `captureCursor` the live
// pointer is drawn in with its hotspot on the pointer's position. Parts of `rect` beyond the
// desktop come out black.
QPixmap grabScreenRect(const QRect &rect, bool captureCursor);

// The whole virtual desktop.
QPixmap grabFullScreen(bool captureCursor);

// What the screen shows inside the active window's frame rectangle; without an active window the
// whole desktop. A null pixmap when that fails or the desktop does not tell which window is
// active (a Wayland compositor other than sway): then lastGrabWantsRegion() says that the user
// should draw the window instead. The overlay for that is the caller's to open, so that it waits
// for the user without an event loop of its own.
QPixmap grabActiveWindow(bool captureCursor);

// Why the last full-screen, window or region grab gave no picture, or fell back to another way,
// in words for the user; empty when there is nothing to tell (a grab that worked, a selection
// the user cancelled). Reading it clears it. Grabs run on the main thread only.
QString takeGrabNotice();

// True when the last grabFullScreen() or grabActiveWindow() refused an all-black picture.
bool lastGrabRefused();

// True when the last grabActiveWindow() found no window to grab and the region overlay should
// stand in for it.
bool lastGrabWantsRegion();

// Draws the live pointer into `painter`, whose device shows the screen from (originX, originY)
// on. A pointer the server cannot describe is not drawn ("can't get cursor info" in the log).
void drawCursorOnto(QPainter &painter, int originX, int originY);

// Blocks the calling thread for `ms` milliseconds without processing events; requests already
// queued for the display (such as hiding our windows) are sent first.
void pauseMs(unsigned int ms);

// The next multiple of 8 strictly above `value`, or `minimum` when that is smaller.
// 80 and 81 give 88; any negative value gives the minimum when the minimum is positive.
int roundUpToStep8(int value, int minimum);
