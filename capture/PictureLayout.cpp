// SPDX-License-Identifier: GPL-3.0-or-later
#include "PictureLayout.h"

#include <QtMath>

// Maps logical desktop rectangles to the pixels of one picture of all screens and cuts parts out
// of it. The constructor settles the bounds, the factor and whether the picture has the expected
// size, and the const methods only read these. cut() takes its pixels from toPicture() and asks
// scaleOf() whether to shrink them.
PictureLayout::PictureLayout(const QVector<Screen> &screens, const QSize &pictureSize)
    : screens(screens)
{
    qreal largest = 1.0;
    for (const Screen &screen : screens) {
        bounds = bounds.united(screen.geometry);
        largest = qMax(largest, screen.ratio);
    }
    factor = largest;
    if (bounds.width() > 0 && bounds.height() > 0 && pictureSize.width() > 0) {
        fits = qAbs(bounds.width() * largest - pictureSize.width()) <= 1.0 &&
               qAbs(bounds.height() * largest - pictureSize.height()) <= 1.0;
        // Only the width counts here: 2400 picture pixels over a desktop 1920 wide give 1.25.
        if (!fits)
            factor = qreal(pictureSize.width()) / bounds.width();
    }
}

QRect PictureLayout::toPicture(const QRect &logical) const
{
    const QRect rect = logical.isNull() ? bounds : logical;
    // Screens left of or above the primary have negative coordinates; subtracting the layout's
    // corner makes picture offsets start at 0.
    const QPoint offset = rect.topLeft() - bounds.topLeft();
    return QRect(qRound(offset.x() * factor), qRound(offset.y() * factor),
                 qRound(rect.width() * factor), qRound(rect.height() * factor));
}

qreal PictureLayout::scaleOf(const QRect &logical) const
{
    if (!fits)
        return factor;
    const QRect rect = logical.isNull() ? bounds : logical;
    qreal largest = 0.0;
    for (const Screen &screen : screens)
        if (screen.geometry.intersects(rect))
            largest = qMax(largest, screen.ratio);
    return largest > 0.0 ? qMin(largest, factor) : factor;
}

QImage PictureLayout::cut(const QImage &picture, const QRect &logical) const
{
    const QRect source = toPicture(logical);
    if (source.isEmpty() || picture.isNull())
        return QImage();
    QImage part = source == picture.rect() ? picture : picture.copy(source);
    const qreal own = scaleOf(logical);
    if (own < factor) {
        const QRect rect = logical.isNull() ? bounds : logical;
        // With factor 2, a logical 800x600 on a screen of ratio 1 is cut as 1600x1200 and shrunk
        // to 800x600.
        const QSize size(qMax(1, qRound(rect.width() * own)), qMax(1, qRound(rect.height() * own)));
        // Area averaging undoes the compositor's enlargement of these outputs.
        part = part.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return part;
}
