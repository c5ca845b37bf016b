// SPDX-License-Identifier: GPL-3.0-or-later
#include "GraphicsStarItem.h"

#include "ItemHandles.h"

#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QtMath>

// Builds a five-pointed star from the base rectangle and uses the same polygon for painting and
// for hit tests. starPolygon takes the size as arguments but the centre from the rectangle, so
// shape can ask for a larger and a smaller star around the same centre. Dragging, cursors and
// handles come from the base class; resizing the rectangle is enough, as the points are computed
// afresh on each call.
GraphicsStarItem::GraphicsStarItem(const QRectF &rect, QGraphicsItem *parent)
    : GraphicsRectItem(rect, parent)
{
}

QPolygonF GraphicsStarItem::starPolygon(qreal w, qreal h, bool closed) const
{
    const QRectF r = rect();
    const qreal p = pen().widthF();
    // The centre sits a little low so that the star looks balanced in its box.
    const QPointF centre(r.x() + (r.width() - p / 2) / 2, r.y() + 0.55 * (r.height() - p / 2));
    QPolygonF polygon;
    for (int i = 0; i < 10; ++i) {
        // Starts straight up at -90 degrees and turns 36 degrees a step. Even steps are the tips,
        // at half the size from the centre; odd ones are the notches, at a fifth.
        const qreal a = (0.2 * i - 0.5) * M_PI;
        const qreal factor = (i % 2 == 0) ? 0.5 : 0.2;
        polygon << QPointF(centre.x() + factor * w * qCos(a), centre.y() + factor * h * qSin(a));
    }
    if (closed)
        polygon << polygon.first();
    return polygon;
}

QPainterPath GraphicsStarItem::shape() const
{
    const QRectF r = rect();
    const qreal p = pen().widthF();
    const qreal w = r.width() - p / 2;
    const qreal h = r.height() - p / 2;
    QPainterPath path;
    if (outlined) {
        QPainterPath outer;
        // Makes the outline easier to hit: 4 pen widths more in size move each tip out by 2, and
        // the smaller star does the same inwards.
        outer.addPolygon(starPolygon(w + 4 * p, h + 4 * p, true));
        QPainterPath inner;
        inner.addPolygon(starPolygon(w - 4 * p, h - 4 * p, true));
        path = outer.subtracted(inner);
    } else {
        path.addPolygon(starPolygon(w, h, false));
        path.closeSubpath();
    }
    if (isSelected()) {
        for (const QRectF &square : handles())
            path.addRect(square);
    }
    return path;
}

void GraphicsStarItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *)
{
    const QRectF r = rect();
    if (r.width() <= 0 || r.height() <= 0)
        return;
    const qreal p = pen().widthF();
    // An outlined star is drawn as a polyline, which does not join its ends, so it needs the first
    // point repeated. drawPolygon closes the filled one itself.
    const QPolygonF polygon = starPolygon(r.width() - p / 2, r.height() - p / 2, outlined);
    painter->save();
    clipToImage(painter);
    painter->setRenderHint(QPainter::Antialiasing);
    QPen shadowPen = pen();
    shadowPen.setColor(ItemHandles::shadowColor());
    if (outlined) {
        painter->setBrush(Qt::NoBrush);
        if (starShadow) {
            painter->setPen(shadowPen);
            painter->drawPolyline(polygon.translated(2, 2));
        }
        painter->setPen(pen());
        painter->drawPolyline(polygon);
    } else {
        if (starShadow) {
            painter->setPen(shadowPen);
            painter->setBrush(ItemHandles::shadowColor());
            painter->drawPolygon(polygon.translated(2, 2), Qt::WindingFill);
        }
        // The filled star keeps its pen, unlike the filled rectangle of the base class.
        painter->setPen(pen());
        painter->setBrush(brush());
        painter->drawPolygon(polygon, Qt::WindingFill);
    }
    painter->restore();
    if (option->state & QStyle::State_Selected)
        ItemHandles::drawCrispHandles(painter, handles());
}
