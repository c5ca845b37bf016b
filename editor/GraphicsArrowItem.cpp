// SPDX-License-Identifier: GPL-3.0-or-later
#include "GraphicsArrowItem.h"

#include "ItemHandles.h"

#include <QCursor>
#include <QGraphicsScene>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QtMath>

namespace {
// The head's angles use these rounded values rather than exact multiples of pi; drawings keep
// the look they always had.
constexpr qreal TwoPi = 6.28;
constexpr qreal Pi = 3.14;
constexpr qreal HalfPi = 1.57;
constexpr qreal ThirdPi = 1.0466666666666666;
} // namespace

GraphicsArrowItem::GraphicsArrowItem(const QLineF &line, QGraphicsItem *parent)
    : QGraphicsLineItem(line, parent)
{
    setFlag(ItemIsSelectable);
    setData(ItemHandles::ResizingKey, false);
}

QPolygonF GraphicsArrowItem::headPolygon(const QLineF &line, qreal size, QPointF *shaftEnd)
{
    const QPointF tip = line.p2();
    const qreal length = line.length();
    if (shaftEnd)
        *shaftEnd = tip;
    if (length <= 0 || size <= 0)
        return QPolygonF();
    qreal a = qAcos(line.dx() / length);
    if (line.dy() >= 0)
        a = TwoPi - a;
    const QPointF left = tip + QPointF(qSin(a - ThirdPi) * size, qCos(a - ThirdPi) * size);
    const QPointF right =
        tip + QPointF(qSin(a + ThirdPi - Pi) * size, qCos(a + ThirdPi - Pi) * size);
    if (shaftEnd)
        *shaftEnd = tip + QPointF(qSin(a - HalfPi) * size, qCos(a - HalfPi) * size);
    return QPolygonF({tip, left, right});
}

QRectF GraphicsArrowItem::boundingRect() const
{
    const qreal extra = ((pen().width() + 20) + arrowSize_) / 2;
    return ItemHandles::grown(QRectF(line().p1(), line().p2()).normalized(), extra);
}

QPainterPath GraphicsArrowItem::shape() const
{
    QPainterPath path = QGraphicsLineItem::shape();
    path.addPolygon(head);
    if (isSelected()) {
        for (const QRectF &square : handles())
            path.addRect(square);
    }
    return path;
}

void GraphicsArrowItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *)
{
    painter->save();
    if (scene())
        painter->setClipRect(mapRectFromScene(scene()->sceneRect()), Qt::IntersectClip);
    const QLineF l = line();
    if (l.length() > 0) {
        painter->setRenderHint(QPainter::Antialiasing);
        QPointF shaftEnd;
        head = headPolygon(l, arrowSize_, &shaftEnd);
        const QLineF shaft(l.p1(), shaftEnd);
        if (shadow) {
            painter->save();
            painter->translate(2, 2);
            painter->setPen(Qt::NoPen);
            painter->setBrush(ItemHandles::shadowColor());
            painter->drawPolygon(head, Qt::OddEvenFill);
            painter->setPen(QPen(ItemHandles::shadowColor(), pen().widthF(), Qt::SolidLine,
                                 Qt::SquareCap, Qt::BevelJoin));
            painter->drawLine(shaft);
            painter->restore();
        }
        if (!head.isEmpty()) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(pen().color());
            painter->drawPolygon(head, Qt::OddEvenFill);
        }
        painter->setPen(pen());
        painter->drawLine(shaft);
    }
    painter->restore();
    if (option->state & QStyle::State_Selected)
        ItemHandles::drawHandles(painter, handles());
}

void GraphicsArrowItem::setArrowSize(qreal size)
{
    prepareGeometryChange();
    arrowSize_ = size;
    update();
}

QVector<QRectF> GraphicsArrowItem::handles() const
{
    return {ItemHandles::handleAround(line().p2()), ItemHandles::handleAround(line().p1())};
}

void GraphicsArrowItem::hoverEnterEvent(QGraphicsSceneHoverEvent *) {}

void GraphicsArrowItem::hoverMoveEvent(QGraphicsSceneHoverEvent *event)
{
    if (!isSelected())
        return;
    // The ends answer hovering only near their centre (12x12), though a press grabs anywhere
    // in the 16x16 square.
    handle = ItemHandles::handleAt(handles(), event->pos(), 2);
    if (handle != -1)
        setCursor(Qt::SizeFDiagCursor);
    else
        unsetCursor();
}

void GraphicsArrowItem::hoverLeaveEvent(QGraphicsSceneHoverEvent *)
{
    unsetCursor();
}

void GraphicsArrowItem::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    if (isSelected()) {
        lastPos = event->pos();
        if (ItemHandles::beginDrag(this, handles(), event, &handle))
            return;
    }
    QGraphicsLineItem::mousePressEvent(event);
}

void GraphicsArrowItem::mouseMoveEvent(QGraphicsSceneMouseEvent *event)
{
    if (!ItemHandles::isDragging(this, handle)) {
        QGraphicsLineItem::mouseMoveEvent(event);
        return;
    }
    const QPointF delta = event->pos() - lastPos;
    QLineF l = line();
    if (handle == 0)
        l.setP2(l.p2() + delta);
    else
        l.setP1(l.p1() + delta);
    prepareGeometryChange();
    setLine(l);
    lastPos = event->pos();
}

void GraphicsArrowItem::mouseReleaseEvent(QGraphicsSceneMouseEvent *event)
{
    if (!ItemHandles::endDrag(this, event, &handle))
        QGraphicsLineItem::mouseReleaseEvent(event);
}

QVariant GraphicsArrowItem::itemChange(GraphicsItemChange change, const QVariant &value)
{
    if (change == ItemSelectedHasChanged)
        setAcceptHoverEvents(value.toBool());
    return QGraphicsLineItem::itemChange(change, value);
}
