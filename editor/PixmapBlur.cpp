// SPDX-License-Identifier: GPL-3.0-or-later
#include "PixmapBlur.h"

#include <QGraphicsBlurEffect>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QPainter>

// Renders the source through a temporary scene with a blur effect on it, and returns the result at
// the same size.
QPixmap PixmapBlur::blurred(const QPixmap &source, qreal radius)
{
    QPixmap out(source.size());
    out.fill(Qt::transparent);
    if (source.isNull())
        return out;
    QGraphicsScene scene;
    // Fixed to the source's size, because the effect enlarges the item's bounds and a scene
    // rectangle grown to fit would scale the rendered picture down.
    scene.setSceneRect(QRectF(QPointF(0, 0), source.size()));
    auto *item = new QGraphicsPixmapItem(source);
    auto *effect = new QGraphicsBlurEffect;
    effect->setBlurRadius(radius);
    effect->setBlurHints(QGraphicsBlurEffect::PerformanceHint);
    item->setGraphicsEffect(effect);
    scene.addItem(item);
    QPainter painter(&out);
    scene.render(&painter, QRectF(out.rect()), scene.sceneRect());
    painter.end();
    return out;
}
