// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QRect>
#include <QString>

// sway's IPC socket ($SWAYSOCK): the compositor's own account of outputs and windows, which a
// Wayland client cannot otherwise learn.
class SwayIpc
{
public:
    // Message types of the protocol.
    enum Type : quint32
    {
        RunCommand = 0,
        GetOutputs = 3,
        GetTree = 4,
    };

    // True when SWAYSOCK names a socket.
    static bool isAvailable();

    // Sends one message and returns the reply's payload (JSON); empty when sway cannot be reached
    // or does not answer within `timeoutMs`. Blocks the calling thread without running events.
    static QByteArray request(Type type, const QByteArray &payload = QByteArray(),
                              int timeoutMs = 2000);

    // The focused window's rectangle in layout coordinates (see SwayTree); null without sway or
    // without a focused window.
    static QRect focusedWindowRect();

    // The bytes of one message: "i3-ipc", the payload's length and the type (both 32-bit, in
    // the machine's byte order), the payload.
    static QByteArray encode(Type type, const QByteArray &payload);
};
