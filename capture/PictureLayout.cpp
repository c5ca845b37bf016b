// SPDX-License-Identifier: GPL-3.0-or-later
#include "PictureLayout.h"

#include <QtMath>

PictureLayout::PictureLayout(const QVector<Screen> &screens, const QSize &pictureSize)
{
    qreal largest = 1.0;
    for (const Screen &screen : screens) {
        bounds = bounds.united(screen.geometry);
        largest = qMax(largest, screen.ratio);
    }
    factor = largest;
    if (bounds.width() > 0 && bounds.height() > 0 && pictureSize.width() > 0) {
        const bool fits = qAbs(bounds.width() * largest - pictureSize.width()) <= 1.0 &&
                          qAbs(bounds.height() * largest - pictureSize.height()) <= 1.0;
        if (!fits)
            factor = qreal(pictureSize.width()) / bounds.width();
    }
}

QRect PictureLayout::toPicture(const QRect &logical) const
{
    const QRect rect = logical.isNull() ? bounds : logical;
    const QPoint offset = rect.topLeft() - bounds.topLeft();
    return QRect(qRound(offset.x() * factor), qRound(offset.y() * factor),
                 qRound(rect.width() * factor), qRound(rect.height() * factor));
}
