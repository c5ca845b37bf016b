// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Errors the X server reports for Xlib requests. Xlib's default handler prints the error and
// ends the process; some requests fail in ordinary use (a root-window read under XWayland gives
// BadMatch, a window may vanish between two requests), so they are written to the log instead
// and the request's caller sees its failure.
class XErrorLog
{
public:
    // Installs the handler for the toolkit's X connection; nothing without one. Call once the
    // application object exists (the toolkit installs a handler of its own when it connects).
    static void install();

    // How many errors the handler has seen in this process.
    static int count();
};
