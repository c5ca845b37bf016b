// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QRect>
#include <QSize>
#include <QVector>

// Where the screens lie in one picture of the whole desktop, such as a screenshot portal
// returns: the union of all outputs, each at its place in the layout, scaled by the largest
// device pixel ratio (a compositor renders every output at that scale into one picture).
//
// Screen geometries are the toolkit's logical coordinates; picture coordinates are the picture's
// pixels, (0, 0) being the layout's top-left corner.
class PictureLayout
{
public:
    struct Screen
    {
        QRect geometry;    // logical
        qreal ratio = 1.0; // device pixels per logical pixel
    };

    PictureLayout(const QVector<Screen> &screens, const QSize &pictureSize);

    // The union of the screens' geometries.
    QRect desktop() const { return bounds; }

    // Picture pixels per logical pixel: the largest ratio when the picture has the size that
    // gives, otherwise what the picture's width over the desktop's width says (a desktop that
    // scales differently than the toolkit believes).
    qreal scale() const { return factor; }

    // The pixels of the picture that show `logical`; a null rectangle stands for the whole
    // desktop. Parts outside the picture are kept (a copy shows them black).
    QRect toPicture(const QRect &logical) const;

    // Picture pixels per logical pixel that a picture of `logical` alone has: the largest ratio
    // among the screens it meets, as the compositor's own screenshot tool renders a part of the
    // layout. Never more than scale(); scale() when the picture does not follow the toolkit's
    // ratios, or `logical` meets no screen. A null rectangle stands for the whole desktop.
    qreal scaleOf(const QRect &logical) const;

    // The part of `picture` (a picture of the whole desktop) that shows `logical`, at the scale
    // scaleOf() gives: a part on outputs of a lower scale than the largest is brought back to
    // their own pixels instead of keeping the compositor's enlargement.
    QImage cut(const QImage &picture, const QRect &logical) const;

private:
    QVector<Screen> screens;
    QRect bounds;
    qreal factor = 1.0;
    // Whether the picture has the size the screens' ratios give.
    bool fits = true;
};
