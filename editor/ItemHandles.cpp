// SPDX-License-Identifier: GPL-3.0-or-later
#include "ItemHandles.h"

#include <QCursor>
#include <QGraphicsItem>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QtMath>

// Computes, hit-tests and draws the square handles of annotation items, and carries a handle drag
// from press to release. The drag's state is the caller's handle index together with the item's
// ResizingKey mark: beginDrag sets both, dragCorner may change the index while the mouse moves,
// and endDrag clears both.
QVector<QRectF> ItemHandles::cornerHandles(const QRectF &rect)
{
    return {handleAround(rect.bottomRight()), handleAround(rect.bottomLeft()),
            handleAround(rect.topRight()), handleAround(rect.topLeft())};
}

QRectF ItemHandles::handleAround(const QPointF &point)
{
    return QRectF(point.x() - HandleSize / 2, point.y() - HandleSize / 2, HandleSize, HandleSize);
}

int ItemHandles::handleAt(const QVector<QRectF> &handles, const QPointF &point, qreal inset)
{
    for (int i = 0; i < handles.size(); ++i) {
        // A negative growth shrinks the square: an inset of 2 leaves 12 of a handle's 16 pixels
        // sensitive. Where handles overlap on a small rectangle, the lowest index wins.
        if (grown(handles.at(i), -inset).contains(point))
            return i;
    }
    return -1;
}

void ItemHandles::drawHandle(QPainter *painter, const QRectF &square)
{
    static const QPixmap marker(QStringLiteral(":/res/point_manipulator.png"));
    if (!marker.isNull()) {
        painter->drawPixmap(QPointF(square.x() + (square.width() - marker.width()) / 2,
                                    square.y() + (square.height() - marker.height()) / 2),
                            marker);
        return;
    }
    // Drawn marker for builds without the image: black, white and black frames.
    const qreal m = qMin(square.width(), square.height());
    static const QPen black(Qt::black, 1, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
    static const QPen white(Qt::white, m / 5 + 1, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(black);
    painter->drawRect(square);
    // With a 16-pixel square m / 5 is 3.2, so the white frame lies 2.6 inside the outer one and
    // the second black frame another 1.6, 4.2 in all.
    QRectF inner = grown(square, -(m / 5 * 0.5 + 1));
    painter->setPen(white);
    painter->drawRect(inner);
    inner = grown(inner, -(m / 5 * 0.5));
    painter->setPen(black);
    painter->drawRect(inner);
    painter->restore();
}

void ItemHandles::drawHandles(QPainter *painter, const QVector<QRectF> &handles)
{
    for (const QRectF &square : handles)
        drawHandle(painter, square);
}

void ItemHandles::drawCrispHandles(QPainter *painter, const QVector<QRectF> &handles)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    drawHandles(painter, handles);
    painter->restore();
}

void ItemHandles::setCornerCursor(QGraphicsItem *item, int handle)
{
    if (handle == 1 || handle == 2)
        item->setCursor(Qt::SizeBDiagCursor);
    else if (handle == 0 || handle == 3)
        item->setCursor(Qt::SizeFDiagCursor);
    else
        item->unsetCursor();
}

bool ItemHandles::beginDrag(QGraphicsItem *item, const QVector<QRectF> &handles,
                            QGraphicsSceneMouseEvent *event, int *handle)
{
    *handle = handleAt(handles, event->pos(), 0);
    // The event is left as it was here, so the caller can still treat the press as one on the
    // item's body.
    if (*handle == -1)
        return false;
    item->setData(ResizingKey, true);
    event->accept();
    return true;
}

bool ItemHandles::isDragging(const QGraphicsItem *item, int handle)
{
    return handle != -1 && item->data(ResizingKey).toBool();
}

bool ItemHandles::endDrag(QGraphicsItem *item, QGraphicsSceneMouseEvent *event, int *handle)
{
    if (*handle == -1)
        return false;
    *handle = -1;
    item->setData(ResizingKey, false);
    event->accept();
    return true;
}

QRectF ItemHandles::dragCorner(const QRectF &rect, const QPointF &delta, int *handle)
{
    QRectF r = rect;
    // Only the two edges that meet at the handle move. Dragging handle 0 of a rectangle from x 0
    // to 10 by -15 puts the right edge at -5; the width is negative, so the handle becomes 1 and
    // normalizing gives -5 to 0, with the grabbed corner still under the mouse.
    if (*handle == 0 || *handle == 2)
        r.setRight(r.right() + delta.x());
    else
        r.setLeft(r.left() + delta.x());
    if (*handle == 0 || *handle == 1)
        r.setBottom(r.bottom() + delta.y());
    else
        r.setTop(r.top() + delta.y());
    if (r.width() < 0)
        *handle ^= 1;
    if (r.height() < 0)
        *handle ^= 2;
    return r.normalized();
}

int ItemHandles::nearest(qreal v)
{
    // Flooring sends halves up for negative values too: -2.5 gives -2, where rounding away from
    // zero would give -3.
    return qFloor(v + 0.5);
}

QRectF ItemHandles::clamped(const QRectF &rect, const QRectF &bounds)
{
    QRectF r = rect.normalized();
    // Each edge is bounded by itself, so with bounds from 0 to 100 a rectangle from 120 to 150
    // collapses to zero width at 100. qBound needs bounds to be normalized.
    r.setLeft(qBound(bounds.left(), r.left(), bounds.right()));
    r.setRight(qBound(bounds.left(), r.right(), bounds.right()));
    r.setTop(qBound(bounds.top(), r.top(), bounds.bottom()));
    r.setBottom(qBound(bounds.top(), r.bottom(), bounds.bottom()));
    return r;
}
