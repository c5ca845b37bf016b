// SPDX-License-Identifier: GPL-3.0-or-later
#include "GraphicsTextItem.h"

#include "ItemHandles.h"

#include <QCursor>
#include <QGraphicsScene>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QTextCursor>
#include <QTextDocument>

// Shows wrapped text on a plate whose size is kept apart from the text's own size. setRect() is
// the one place where position, plate size and wrapping width change together, and corner dragging
// and automatic growth both go through it. Mouse events first offer themselves to the ItemHandles
// helpers and fall back to the text behaviour of the base class. Editing runs from startEditing()
// to focusOutEvent(), and isEditing() reads that state from the text interaction flags.
GraphicsTextItem::GraphicsTextItem(const QString &text, const QRectF &rect, QGraphicsItem *parent)
    : QGraphicsTextItem(text, parent)
{
    setRect(rect);
    setFlag(ItemIsSelectable);
    setFlag(ItemIsFocusable);
    setData(ItemHandles::ResizingKey, false);
}

QRectF GraphicsTextItem::localRect() const
{
    // The origin comes from the text layout, but the size is the plate's, which may be smaller or
    // larger than the text needs.
    return QRectF(QGraphicsTextItem::boundingRect().topLeft(), size);
}

QRectF GraphicsTextItem::boundingRect() const
{
    return ItemHandles::grown(localRect(), 12);
}

QPainterPath GraphicsTextItem::shape() const
{
    QPainterPath path;
    path.addRect(localRect());
    if (isSelected()) {
        // The handles join the hit shape only while selected; without them, the parts of the
        // squares outside the plate would not be in it.
        for (const QRectF &square : handles())
            path.addRect(square);
    }
    return path;
}

bool GraphicsTextItem::contains(const QPointF &point) const
{
    // A click anywhere on the plate or its margin hits the text.
    return QGraphicsTextItem::contains(point) || boundingRect().contains(point);
}

void GraphicsTextItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
                             QWidget *widget)
{
    const QRectF r = localRect();
    if (r.width() <= 0 || r.height() <= 0)
        return;
    // The toolkit's dashed selection frame is never drawn; the handles say it instead.
    QStyleOptionGraphicsItem textOption(*option);
    textOption.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
    if (textOption.exposedRect.isEmpty())
        textOption.exposedRect = boundingRect();
    painter->save();
    QRectF visible = r;
    if (scene()) {
        const QRectF image = mapRectFromScene(scene()->sceneRect());
        // Confines the painting to the scene rectangle, so a label hanging over the picture's edge
        // shows just its inner part. The second clip below narrows this to the plate for the text.
        painter->setClipRect(image, Qt::IntersectClip);
        visible &= image;
    }
    painter->setBrush(backgroundBrush_);
    painter->setPen(framePen_);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->drawRoundedRect(r, 5, 5);
    // Lines beyond the plate are cut off at its edges.
    painter->setClipRect(visible, Qt::IntersectClip);
    QGraphicsTextItem::paint(painter, &textOption, widget);
    painter->restore();
    if (option->state & (QStyle::State_Selected | QStyle::State_HasFocus))
        ItemHandles::drawHandles(painter, handles());
}

void GraphicsTextItem::setRect(const QRectF &rect)
{
    // The bounds depend on size, so the scene must be told before it changes.
    prepareGeometryChange();
    size = rect.size();
    setPos(rect.topLeft());
    setTextWidth(rect.width());
    update();
}

void GraphicsTextItem::setBackgroundBrush(const QBrush &brush)
{
    backgroundBrush_ = brush;
    update();
}

void GraphicsTextItem::setFramePen(const QPen &pen)
{
    framePen_ = pen;
    update();
}

QVector<QRectF> GraphicsTextItem::handles() const
{
    return ItemHandles::cornerHandles(localRect());
}

void GraphicsTextItem::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    if (isSelected()) {
        // Stored before the drag begins, because the first move measures its distance from here.
        lastPos = event->scenePos();
        if (ItemHandles::beginDrag(this, handles(), event, &handle))
            return;
    }
    // Places the text cursor while editing.
    QGraphicsTextItem::mousePressEvent(event);
}

void GraphicsTextItem::mouseMoveEvent(QGraphicsSceneMouseEvent *event)
{
    if (!ItemHandles::isDragging(this, handle)) {
        // Selects text by dragging while editing.
        QGraphicsTextItem::mouseMoveEvent(event);
        return;
    }
    // The movement is the step since the last event, not since the press, so lastPos must be
    // updated after each resize. The helper receives the handle's address and can change which
    // corner is being dragged.
    const QRectF r = ItemHandles::dragCorner(rect(), event->scenePos() - lastPos, &handle);
    prepareGeometryChange();
    setRect(r);
    lastPos = event->scenePos();
}

void GraphicsTextItem::mouseReleaseEvent(QGraphicsSceneMouseEvent *event)
{
    if (!ItemHandles::endDrag(this, event, &handle))
        QGraphicsTextItem::mouseReleaseEvent(event);
}

void GraphicsTextItem::mouseDoubleClickEvent(QGraphicsSceneMouseEvent *event)
{
    QGraphicsTextItem::mouseDoubleClickEvent(event);
    // A double click during editing keeps the word selection the base class just made, instead of
    // selecting the whole text again.
    if (!isEditing())
        startEditing();
    event->accept();
}

void GraphicsTextItem::startEditing()
{
    if (isEditing())
        return;
    if (scene())
        scene()->clearSelection();
    setSelected(true);
    setTextInteractionFlags(Qt::TextEditorInteraction);
    setFocus(Qt::OtherFocusReason);
    // Typing replaces the placeholder text.
    QTextCursor cursor = textCursor();
    cursor.select(QTextCursor::Document);
    setTextCursor(cursor);
}

void GraphicsTextItem::setGrowsWithText(bool grows)
{
    if (grows == growsWithText_)
        return;
    growsWithText_ = grows;
    // The connection exists only while growing is on, and the early return above keeps it from
    // being made twice. When growing is turned off, the call at the end changes nothing, since the
    // flag is already false.
    if (grows)
        connect(document(), &QTextDocument::contentsChanged, this,
                &GraphicsTextItem::fitHeightToText);
    else
        disconnect(document(), &QTextDocument::contentsChanged, this,
                   &GraphicsTextItem::fitHeightToText);
    fitHeightToText();
}

void GraphicsTextItem::fitHeightToText()
{
    // The plate grows but does not shrink here: a 200 x 40 plate whose text needs 62 becomes 200 x
    // 62 and keeps that height when lines are deleted.
    const qreal needed = document()->size().height();
    if (growsWithText_ && needed > size.height())
        setRect(QRectF(pos(), QSizeF(size.width(), needed)));
}

void GraphicsTextItem::focusOutEvent(QFocusEvent *event)
{
    QTextCursor cursor = textCursor();
    cursor.clearSelection();
    setTextCursor(cursor);
    // Interaction is switched off before lostFocus is emitted, so a receiver already sees
    // isEditing() as false.
    setTextInteractionFlags(Qt::NoTextInteraction);
    emit lostFocus(this);
    QGraphicsTextItem::focusOutEvent(event);
}

void GraphicsTextItem::hoverEnterEvent(QGraphicsSceneHoverEvent *) {}

void GraphicsTextItem::hoverMoveEvent(QGraphicsSceneHoverEvent *event)
{
    if (!isSelected())
        return;
    handle = ItemHandles::handleAt(handles(), event->pos(), 0);
    ItemHandles::setCornerCursor(this, handle);
}

void GraphicsTextItem::hoverLeaveEvent(QGraphicsSceneHoverEvent *)
{
    unsetCursor();
}

QVariant GraphicsTextItem::itemChange(GraphicsItemChange change, const QVariant &value)
{
    // Hover events, which drive the resize cursor, are accepted according to the new selection
    // state.
    if (change == ItemSelectedHasChanged)
        setAcceptHoverEvents(value.toBool());
    return QGraphicsTextItem::itemChange(change, value);
}
