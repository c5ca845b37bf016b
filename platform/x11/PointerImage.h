// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QPoint>

// The live mouse pointer as the X server shows it: its picture, its hotspot and where it is.
class PointerImage
{
public:
    // Reads the pointer now (XFixes). Invalid when the server has no XFixes or refuses the query.
    static PointerImage current();

    bool isValid() const { return !picture.isNull(); }

    // Premultiplied ARGB; a pointer hidden with a blank cursor is a fully transparent picture.
    QImage image() const { return picture; }

    // The pointer's position in root coordinates.
    QPoint position() const { return pos; }

    // The pixel of the picture that sits on the position.
    QPoint hotspot() const { return hot; }

    // Where the picture's top-left corner goes so that the hotspot lands on the position.
    QPoint imageTopLeft() const { return pos - hot; }

private:
    QImage picture;
    QPoint pos;
    QPoint hot;
};
