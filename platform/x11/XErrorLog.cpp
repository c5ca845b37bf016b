// SPDX-License-Identifier: GPL-3.0-or-later
#include "XErrorLog.h"

#include <QDebug>
#include <QX11Info>

#include <X11/Xlib.h>

#include <atomic>

namespace {

// Replaces Xlib's error handler with one that counts and logs each error and then lets the program
// go on. The counter is atomic, so count() may be called from another thread than the one the
// handler runs on.
std::atomic<int> errors{0};

// Runs inside Xlib, which forbids a handler to send requests of its own.
int logError(Display *display, XErrorEvent *event)
{
    ++errors;
    char text[256] = {};
    XGetErrorText(display, event->error_code, text, sizeof text - 1);
    qWarning().noquote() << QStringLiteral("X error %1 (%2), request %3.%4, resource 0x%5")
                                .arg(int(event->error_code))
                                .arg(QString::fromLocal8Bit(text))
                                .arg(int(event->request_code))
                                .arg(int(event->minor_code))
                                .arg(qulonglong(event->resourceid), 0, 16);
    // Xlib ignores the value.
    return 0;
}

} // namespace

void XErrorLog::install()
{
    if (!QX11Info::isPlatformX11() || !QX11Info::display())
        return;
    XSetErrorHandler(logError);
}

int XErrorLog::count()
{
    return errors;
}
