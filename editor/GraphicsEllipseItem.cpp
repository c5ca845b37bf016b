// SPDX-License-Identifier: GPL-3.0-or-later
#include "GraphicsEllipseItem.h"

#include "ItemHandles.h"

#include <QCursor>
#include <QGraphicsScene>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

// Draws an ellipse inside a rectangle and lets the user resize it by the rectangle's corners.
// Selection drives the interaction: itemChange turns hover events on, hovering picks the handle
// and cursor, and a press on a handle starts a drag that mouseMoveEvent applies step by step until
// the release. The handle index and the last scene position are carried between these events.
// Events that concern no handle go to the Qt base class.
GraphicsEllipseItem::GraphicsEllipseItem(const QRectF &rect, QGraphicsItem *parent)
    : QGraphicsEllipseItem(rect, parent)
{
    setFlag(ItemIsSelectable);
    setData(ItemHandles::ResizingKey, false);
}

QRectF GraphicsEllipseItem::boundingRect() const
{
    // Room for the handles and for the shadow, which is drawn 2 pixels to the right and down.
    return ItemHandles::grown(QGraphicsEllipseItem::boundingRect(), 8);
}

QPainterPath GraphicsEllipseItem::shape() const
{
    QPainterPath path = QGraphicsEllipseItem::shape();
    if (outlined) {
        QPainterPath inside;
        // Clicks inside an outlined ellipse fall through to what lies beneath. The hole starts one
        // full pen width inside the rectangle, which leaves the painted ring clickable.
        inside.addEllipse(ItemHandles::grown(rect(), -pen().widthF()));
        path = path.subtracted(inside);
    }
    if (isSelected()) {
        // The corners lie outside the ellipse, so the handles have to be added for presses on them
        // to reach the item.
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
    // The pen is centred on the path, so the path moves inwards by half its width to keep the
    // stroke within the rectangle. With a pen of 6 and a width of 100, the path is 94 wide and the
    // stroke's outer edge touches the rectangle.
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
    if (option->state & QStyle::State_Selected)
        ItemHandles::drawCrispHandles(painter, handles());
}

void GraphicsEllipseItem::setOutlined(bool outlined)
{
    this->outlined = outlined;
    // The old brush is not kept: after switching back to filled, a new one has to be set or the
    // ellipse has no fill.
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
    ItemHandles::setCornerCursor(this, handle);
}

void GraphicsEllipseItem::hoverLeaveEvent(QGraphicsSceneHoverEvent *)
{
    unsetCursor();
}

void GraphicsEllipseItem::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    if (isSelected()) {
        lastPos = event->scenePos();
        // Once a drag has begun the base handler is skipped, so the press does not change the
        // selection.
        if (ItemHandles::beginDrag(this, handles(), event, &handle))
            return;
    }
    QGraphicsEllipseItem::mousePressEvent(event);
}

void GraphicsEllipseItem::mouseMoveEvent(QGraphicsSceneMouseEvent *event)
{
    // Only a drag that began on a handle resizes; a handle left over from hovering does not.
    if (!ItemHandles::isDragging(this, handle)) {
        QGraphicsEllipseItem::mouseMoveEvent(event);
        return;
    }
    // The offset is the step since the last event, not since the press, so lastPos has to advance
    // each time. The handle is passed by address because it changes when the drag flips the
    // rectangle.
    const QRectF r = ItemHandles::dragCorner(rect(), event->scenePos() - lastPos, &handle);
    prepareGeometryChange();
    setRect(r);
    lastPos = event->scenePos();
}

void GraphicsEllipseItem::mouseReleaseEvent(QGraphicsSceneMouseEvent *event)
{
    if (!ItemHandles::endDrag(this, event, &handle))
        QGraphicsEllipseItem::mouseReleaseEvent(event);
}

QVariant GraphicsEllipseItem::itemChange(GraphicsItemChange change, const QVariant &value)
{
    // An unselected ellipse shows no handles, so it needs no hover events.
    if (change == ItemSelectedHasChanged)
        setAcceptHoverEvents(value.toBool());
    return QGraphicsEllipseItem::itemChange(change, value);
}
