// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QString>

// A picture of the screen in which every pixel is black is not what the user saw: it is what an
// X server that cannot read the screen (XWayland in a Wayland session) returns for a grab. Such a
// picture is refused, never saved or uploaded.
class BlackPicture
{
public:
    // True when the image has pixels and every one of them has red, green and blue 0 (alpha is
    // not looked at). A null or empty image is not "black": it is no picture at all.
    static bool isAllBlack(const QImage &image);

    // What the user is told when a grab was refused for it; `waylandSession` adds why it happens
    // there and what helps.
    static QString refusalText(bool waylandSession);
};
