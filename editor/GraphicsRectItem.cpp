// SPDX-License-Identifier: GPL-3.0-or-later
#include "GraphicsRectItem.h"

#include "ItemHandles.h"

#include <QCursor>
#include <QGraphicsScene>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

// Draws a rectangle, filled or outlined, and resizes it by its corners. Selecting the item turns
// on hover events, which choose the handle and the cursor; a press on a handle starts a drag, each
// move changes the rectangle by one step, and the release ends it. The handle index and lastPos
// carry the drag from event to event. Shape, painting, hovering and pressing all read the virtual
// handles(), so they agree on where the handles are.
GraphicsRectItem::GraphicsRectItem(const QRectF &rect, QGraphicsItem *parent)
    : QGraphicsRectItem(rect, parent)
{
    setFlag(ItemIsSelectable);
    setData(ItemHandles::ResizingKey, false);
}

QRectF GraphicsRectItem::boundingRect() const
{
    // Room for the handles and the shadow.
    return ItemHandles::grown(QGraphicsRectItem::boundingRect(), 8);
}

QPainterPath GraphicsRectItem::shape() const
{
    QPainterPath path = QGraphicsRectItem::shape();
    if (isSelected()) {
        for (const QRectF &square : handles()) {
            QPainterPath handlePath;
            handlePath.addRect(square);
            path = path.united(handlePath);
        }
    }
    if (outlined) {
        // The inside of an outlined rectangle lets clicks through to what lies beneath.
        QPainterPath inside;
        // The hole starts one pen width inside the rectangle, so the painted outline stays
        // clickable.
        inside.addRect(ItemHandles::grown(rect(), -pen().widthF()));
        path = path.subtracted(inside);
    }
    return path;
}

void GraphicsRectItem::clipToImage(QPainter *painter) const
{
    // The scene's rectangle is mapped because the painter works in item coordinates. Intersecting
    // keeps a clip that is already set, where replacing it could paint outside the exposed area.
    if (scene())
        painter->setClipRect(mapRectFromScene(scene()->sceneRect()), Qt::IntersectClip);
}

void GraphicsRectItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *)
{
    const QRectF r = rect();
    if (r.width() <= 0 || r.height() <= 0)
        return;
    painter->save();
    clipToImage(painter);
    painter->setRenderHint(QPainter::Antialiasing);
    const qreal halfPen = pen().widthF() / 2;
    if (shadow) {
        if (outlined) {
            QPen shadowPen = pen();
            shadowPen.setColor(ItemHandles::shadowColor());
            painter->setPen(shadowPen);
            painter->setBrush(Qt::NoBrush);
            painter->drawRect(r.translated(2, 2));
        } else {
            painter->setPen(Qt::NoPen);
            painter->setBrush(ItemHandles::shadowColor());
            // Follows the filled rectangle below, which is inset by half the pen width on each
            // side: with a pen of 4, a rectangle 100 wide is filled 96 wide.
            painter->drawRect(ItemHandles::grown(r, -halfPen).translated(2, 2));
        }
    }
    if (outlined) {
        painter->setBrush(Qt::NoBrush);
        painter->setPen(pen());
        painter->drawRect(r);
    } else {
        painter->setPen(Qt::NoPen);
        painter->setBrush(brush());
        painter->drawRect(ItemHandles::grown(r, -halfPen));
    }
    painter->restore();
    if (option->state & QStyle::State_Selected)
        ItemHandles::drawHandles(painter, handles());
}

void GraphicsRectItem::setOutlined(bool outlined)
{
    this->outlined = outlined;
    // The old brush is lost, so going back to a filled rectangle needs a new setBrush.
    if (outlined)
        setBrush(Qt::NoBrush);
    update();
}

QVector<QRectF> GraphicsRectItem::handles() const
{
    return ItemHandles::cornerHandles(rect());
}

void GraphicsRectItem::hoverEnterEvent(QGraphicsSceneHoverEvent *) {}

void GraphicsRectItem::hoverMoveEvent(QGraphicsSceneHoverEvent *event)
{
    if (!isSelected())
        return;
    handle = ItemHandles::handleAt(handles(), event->pos(), 0);
    ItemHandles::setCornerCursor(this, handle);
}

void GraphicsRectItem::hoverLeaveEvent(QGraphicsSceneHoverEvent *)
{
    unsetCursor();
}

void GraphicsRectItem::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    // Forgets the handle found while hovering, so that a press beside the handles cannot resume
    // with it.
    handle = -1;
    if (isSelected()) {
        lastPos = event->scenePos();
        // A press that starts a drag does not reach the base handler, which would otherwise deal
        // with the selection.
        if (ItemHandles::beginDrag(this, handles(), event, &handle))
            return;
    }
    QGraphicsRectItem::mousePressEvent(event);
}

void GraphicsRectItem::mouseMoveEvent(QGraphicsSceneMouseEvent *event)
{
    // Only a drag that began on a handle resizes; a handle left over from hovering does not.
    if (!ItemHandles::isDragging(this, handle)) {
        QGraphicsRectItem::mouseMoveEvent(event);
        return;
    }
    // The offset covers only the step since the last event: a pointer going from x 100 to 103 and
    // then 105 gives 3 and 2. dragCorner may switch the handle when the rectangle flips.
    QRectF r = ItemHandles::dragCorner(rect(), event->scenePos() - lastPos, &handle);
    prepareGeometryChange();
    // Clamped before setRect, so the rectangle never lies outside the image even for one repaint.
    // The limits are mapped because the rectangle is in item coordinates.
    if (keepInsideImage && scene())
        r = ItemHandles::clamped(r, mapRectFromScene(scene()->sceneRect()));
    setRect(r);
    lastPos = event->scenePos();
}

void GraphicsRectItem::mouseReleaseEvent(QGraphicsSceneMouseEvent *event)
{
    // The resize cursor goes with the drag; the next hover over a handle sets it again.
    if (ItemHandles::endDrag(this, event, &handle))
        setCursor(Qt::ArrowCursor);
    else
        QGraphicsRectItem::mouseReleaseEvent(event);
}

QVariant GraphicsRectItem::itemChange(GraphicsItemChange change, const QVariant &value)
{
    // Hovering only matters while the handles are shown, which is while the item is selected.
    if (change == ItemSelectedHasChanged)
        setAcceptHoverEvents(value.toBool());
    return QGraphicsRectItem::itemChange(change, value);
}
