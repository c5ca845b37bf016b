// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPixmap>

// Gaussian-looking blur of a pixmap with the toolkit's own blur filter, reached through its
// public face: a QGraphicsBlurEffect on a pixmap item rendered through a private scene. The
// filter class itself is not public, but the effect runs the same filter with the same radius
// and performance hint, so the blur keeps its look. Pixels beyond the source's edges count as
// transparent, as with the filter.
class PixmapBlur
{
public:
    // A pixmap of source's size holding the blurred source (transparent where nothing fell).
    static QPixmap blurred(const QPixmap &source, qreal radius);
};
