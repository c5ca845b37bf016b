// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

class QImage;

// The clipboard for what the program puts there on its own rather than in answer to input in one
// of its windows: a share link when an upload ends, a capture when it is not uploaded.
//
// A Wayland compositor hands the selection only to a client that has had keyboard or pointer
// input, and a program that works in the background (started by a key binding of the desktop,
// say) has had none: sway ignores its request without a word. In a Wayland session the data is
// therefore offered through wl-copy (wl-clipboard), which uses the compositor's data-control
// protocol where there is one and keeps serving the data after it returns, also once the
// program has ended. Elsewhere, and where wl-copy is missing or fails, the toolkit's clipboard
// takes it.
//
// Never waits: wl-copy runs on its own and reports through the event loop.
class SessionClipboard
{
public:
    enum class Way
    {
        Toolkit, // the toolkit's clipboard (X11 selections, or the toolkit's Wayland client)
        WlCopy,  // the wl-copy program
    };

    // The way for a session: wl-copy in a Wayland session when it is installed (`wlCopy` is its
    // path, empty when not found).
    static Way choose(bool waylandSession, const QString &wlCopy);

    // The way for this process's session, found once.
    static Way current();

    static void setText(const QString &text);
    static void setImage(const QImage &image);

    // wl-copy's arguments for data of `mimeType` read from its standard input.
    static QStringList wlCopyArguments(const QString &mimeType);
};
