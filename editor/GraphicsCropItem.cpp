// SPDX-License-Identifier: GPL-3.0-or-later
#include "GraphicsCropItem.h"

#include "ItemHandles.h"

#include <QGraphicsScene>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

// Paints a crop frame over the whole image, not just over its own rectangle. The constructor
// switches on the base class's clamping, so dragging and resizing need no code here. While the
// item is in a scene, the scene's rectangle stands for the image in both boundingRect and paint;
// without a scene both fall back to the frame itself. The brush only lends its colour to the
// shading and the glow.
GraphicsCropItem::GraphicsCropItem(const QRectF &rect, QGraphicsItem *parent)
    : GraphicsRectItem(rect, parent)
{
    keepInsideImage = true;
    setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    setBrush(QBrush(Qt::black, Qt::SolidPattern));
}

GraphicsCropItem::~GraphicsCropItem()
{
    // Deleting the frame in mid-drag must not leave it behind as the scene's mouse grabber.
    if (scene() && scene()->mouseGrabberItem() == this)
        ungrabMouse();
}

QRectF GraphicsCropItem::boundingRect() const
{
    QRectF r = GraphicsRectItem::boundingRect();
    if (scene())
        r |= mapRectFromScene(scene()->sceneRect());
    return r;
}

void GraphicsCropItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *)
{
    QColor shade = brush().color();
    shade.setAlpha(127);
    const QRectF r = rect();
    const QRectF image = scene() ? scene()->sceneRect() : r;
    const qreal w = image.width();
    const qreal h = image.height();

    painter->save();
    // The four strips do not overlap, because a second translucent coat would look darker. With an
    // image of 100 by 80 and a frame of 50 by 40 at (20, 10), the left strip ends at x 20, the top
    // and bottom ones start there, and the right one covers only y 10 to 50.
    if (r.x() > 0)
        painter->fillRect(QRectF(0, 0, qMin(r.x(), w), h - 1), shade);
    if (r.y() > 0 && r.x() < w)
        painter->fillRect(QRectF(qMin(r.x(), w), 0, w - r.x() - 1, r.y()), shade);
    if (r.y() + r.height() < h && r.x() < w)
        painter->fillRect(QRectF(qMin(r.x(), w), qMin(r.y() + r.height(), h), w - r.x() - 1,
                                 h - (r.y() + r.height()) - 1),
                          shade);
    if (r.x() + r.width() < w)
        painter->fillRect(
            QRectF(r.x() + r.width(), r.y(), w - (r.x() + r.width()) - 1, qMin(r.height(), h - 1)),
            shade);

    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setBrush(Qt::NoBrush);
    QPen line(Qt::white, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    painter->setPen(line);
    painter->drawRect(ItemHandles::grown(r, -1));
    painter->drawRect(ItemHandles::grown(r, -2));
    line.setColor(Qt::black);
    painter->setPen(line);
    painter->drawRect(r);
    // A glow that fades out over five pixels around the frame.
    for (int i = 256, d = 1; i >= 0; i -= 64, ++d) {
        QColor glow = shade;
        // The rings at distance 1 to 5 get alpha 64, 48, 32, 16 and 0.
        glow.setAlpha(i / 4);
        line.setColor(glow);
        painter->setPen(line);
        painter->drawRect(ItemHandles::grown(r, d));
    }
    painter->restore();
    if (option->state & QStyle::State_Selected)
        ItemHandles::drawHandles(painter, handles());
}
