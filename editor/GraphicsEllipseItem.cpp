// SPDX-License-Identifier: GPL-3.0-or-later
#include "GraphicsEllipseItem.h"

#include "ItemHandles.h"

#include <QCursor>
#include <QGraphicsScene>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

GraphicsEllipseItem::GraphicsEllipseItem(const QRectF &rect, QGraphicsItem *parent)
    : QGraphicsEllipseItem(rect, parent)
{
    setFlag(ItemIsSelectable);
    setData(ItemHandles::ResizingKey, false);
}

QRectF GraphicsEllipseItem::boundingRect() const
{
    return ItemHandles::grown(QGraphicsEllipseItem::boundingRect(), 8);
}

QPainterPath GraphicsEllipseItem::shape() const
{
    QPainterPath path = QGraphicsEllipseItem::shape();
    if (outlined) {
        QPainterPath inside;
        inside.addEllipse(ItemHandles::grown(rect(), -pen().widthF()));
        path = path.subtracted(inside);
    }
    if (isSelected()) {
        for (const QRectF &square : handles())
            path.addRect(square);
    }
    return path;
}

void GraphicsEllipseItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
                                QWidget *)
{
    const QRectF r = rect();
    if (r.width() <= 0 || r.height() <= 0)
        return;
    painter->save();
    if (scene())
        painter->setClipRect(mapRectFromScene(scene()->sceneRect()), Qt::IntersectClip);
    painter->setRenderHint(QPainter::Antialiasing);
    const qreal penWidth = pen().widthF();
    const QRectF inner = ItemHandles::grown(r, -penWidth / 2);
    if (shadow) {
        // A ring, also under a filled ellipse.
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(ItemHandles::shadowColor(), penWidth, Qt::SolidLine, Qt::SquareCap,
                             Qt::BevelJoin));
        painter->drawEllipse(inner.translated(2, 2));
    }
    if (outlined) {
        painter->setBrush(Qt::NoBrush);
        painter->setPen(pen());
        painter->drawEllipse(inner);
    } else {
        painter->setPen(Qt::NoPen);
        painter->setBrush(brush());
        painter->drawEllipse(r);
    }
    painter->restore();
    if (option->state & QStyle::State_Selected) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, false);
        ItemHandles::drawHandles(painter, handles());
        painter->restore();
    }
}

void GraphicsEllipseItem::setOutlined(bool outlined)
{
    this->outlined = outlined;
    if (outlined)
        setBrush(Qt::NoBrush);
    update();
}

QVector<QRectF> GraphicsEllipseItem::handles() const
{
    return ItemHandles::cornerHandles(rect());
}

void GraphicsEllipseItem::hoverEnterEvent(QGraphicsSceneHoverEvent *) {}

void GraphicsEllipseItem::hoverMoveEvent(QGraphicsSceneHoverEvent *event)
{
    if (!isSelected())
        return;
    handle = ItemHandles::handleAt(handles(), event->pos(), 0);
    if (handle == 1 || handle == 2)
        setCursor(Qt::SizeBDiagCursor);
    else if (handle == 0 || handle == 3)
        setCursor(Qt::SizeFDiagCursor);
    else
        unsetCursor();
}

void GraphicsEllipseItem::hoverLeaveEvent(QGraphicsSceneHoverEvent *)
{
    unsetCursor();
}

void GraphicsEllipseItem::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    if (isSelected()) {
        handle = -1;
        lastPos = event->scenePos();
        handle = ItemHandles::handleAt(handles(), event->pos(), 0);
        if (handle != -1) {
            setData(ItemHandles::ResizingKey, true);
            event->accept();
            return;
        }
    }
    QGraphicsEllipseItem::mousePressEvent(event);
}

void GraphicsEllipseItem::mouseMoveEvent(QGraphicsSceneMouseEvent *event)
{
    // Only a drag that began on a handle resizes; a handle left over from hovering does not.
    if (handle == -1 || !data(ItemHandles::ResizingKey).toBool()) {
        QGraphicsEllipseItem::mouseMoveEvent(event);
        return;
    }
    const QPointF delta = event->scenePos() - lastPos;
    QRectF r = rect();
    if (handle == 0 || handle == 2)
        r.setRight(r.right() + delta.x());
    else
        r.setLeft(r.left() + delta.x());
    if (handle == 0 || handle == 1)
        r.setBottom(r.bottom() + delta.y());
    else
        r.setTop(r.top() + delta.y());
    prepareGeometryChange();
    if (r.width() < 0)
        handle ^= 1;
    if (r.height() < 0)
        handle ^= 2;
    setRect(r.normalized());
    lastPos = event->scenePos();
}

void GraphicsEllipseItem::mouseReleaseEvent(QGraphicsSceneMouseEvent *event)
{
    if (handle == -1) {
        QGraphicsEllipseItem::mouseReleaseEvent(event);
        return;
    }
    handle = -1;
    setData(ItemHandles::ResizingKey, false);
    event->accept();
}

QVariant GraphicsEllipseItem::itemChange(GraphicsItemChange change, const QVariant &value)
{
    if (change == ItemSelectedHasChanged)
        setAcceptHoverEvents(value.toBool());
    return QGraphicsEllipseItem::itemChange(change, value);
}
