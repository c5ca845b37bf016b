// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PipeWireStream.h"
#include "PortalScreenCast.h"

#include <QImage>
#include <QRect>
#include <QString>

// Repeated frames of one region of the desktop in a Wayland session, from the desktop's
// ScreenCast portal and the PipeWire stream it opens: the counterpart of the X11
// ScreenFrameSource.
//
// The stream brings a frame only when the screen changed; grab() always gives the latest one,
// so a caller that grabs at a fixed rate repeats the last picture while the screen is still.
// A region is cut from the monitor's stream that shows most of it (scaled to the region's size
// where the output is scaled); parts outside that monitor are black. The frame is in the layout
// of Format_RGB32, the pointer drawn in where the portal can do that.
class ScreenCastFrameSource
{
public:
    ScreenCastFrameSource();
    ~ScreenCastFrameSource();

    ScreenCastFrameSource(const ScreenCastFrameSource &) = delete;
    ScreenCastFrameSource &operator=(const ScreenCastFrameSource &) = delete;

    // Opens a portal session (with `restoreToken` from an earlier one, when there is one) and
    // waits for the stream's first frame. False with a text for the user in error().
    bool open(const QRect &region, const QString &restoreToken);
    void close();

    bool isValid() const { return opened; }
    QString error() const { return failureText; }
    // Whether the user cancelled the chooser (the error says so, too).
    bool wasCancelled() const { return cancelled; }
    // The token to keep for the next session (empty when the portal keeps no choice).
    QString restoreToken() const { return token; }
    QRect rect() const { return area; }

    // Reads the latest frame of the stream; false when the stream failed.
    bool grab();
    // Whether the stream failed or the desktop ended it.
    bool hasEnded() const { return opened && !stream.error().isEmpty(); }
    const uchar *constBits() const { return frame.constBits(); }
    int bytesPerLine() const { return int(frame.bytesPerLine()); }
    QImage image() { return frame; }

    // Frames the stream delivered so far (a still screen delivers few).
    quint64 framesReceived() const { return stream.framesReceived(); }

private:
    PortalScreenCast portal;
    PipeWireStream stream;
    QRect area;
    QRect place; // the stream's monitor in the layout
    QImage frame;
    QImage cut; // the stream's pixels of the region, when they must be scaled
    bool opened = false;
    bool cancelled = false;
    QString failureText;
    QString token;
};
