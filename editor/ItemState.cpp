// SPDX-License-Identifier: GPL-3.0-or-later
#include "ItemState.h"

#include "GraphicsArrowItem.h"
#include "GraphicsBlurItem.h"
#include "GraphicsEllipseItem.h"
#include "GraphicsPenItem.h"
#include "GraphicsRectItem.h"
#include "GraphicsStepItem.h"
#include "GraphicsTextItem.h"

#include <QTextDocument>

// Copies an annotation's editable properties into a plain value and writes them back to the same
// item. Both directions branch on the item's kind, and a field that a kind does not use keeps its
// default, so states of one item can be compared field by field. A property added to capture must
// also be handled in applyTo and sameLook, or undo will miss it.
ItemState ItemState::capture(const QGraphicsItem *item)
{
    ItemState state;
    state.z = item->zValue();
    state.pos = item->pos();
    // qgraphicsitem_cast demands an exact type() match and would pass over GraphicsBlurItem, which
    // has a type of its own; dynamic_cast takes every kind derived from GraphicsRectItem.
    if (auto *rectItem = dynamic_cast<const GraphicsRectItem *>(item)) {
        state.rect = rectItem->rect();
        state.pen = rectItem->pen();
        state.brush = rectItem->brush();
        state.outlined = rectItem->isOutlined();
        if (item->type() == GraphicsBlurItem::Type)
            state.style = static_cast<const GraphicsBlurItem *>(item)->style();
    } else if (auto *ellipse = qgraphicsitem_cast<const GraphicsEllipseItem *>(item)) {
        state.rect = ellipse->rect();
        state.pen = ellipse->pen();
        state.brush = ellipse->brush();
        state.outlined = ellipse->isOutlined();
    } else if (auto *arrow = qgraphicsitem_cast<const GraphicsArrowItem *>(item)) {
        state.line = arrow->line();
        state.pen = arrow->pen();
        state.arrowSize = arrow->arrowSize();
    } else if (auto *stroke = qgraphicsitem_cast<const GraphicsPenItem *>(item)) {
        // The stroke's points are not recorded, so restoring brings back its pen, position and
        // stacking but not its shape.
        state.pen = stroke->pen();
    } else if (auto *text = qgraphicsitem_cast<const GraphicsTextItem *>(item)) {
        state.rect = text->rect();
        state.html = text->document()->toHtml();
        state.font = text->font();
        state.textColor = text->defaultTextColor();
        state.brush = text->backgroundBrush();
    } else if (auto *step = qgraphicsitem_cast<const GraphicsStepItem *>(item)) {
        state.brush = QBrush(step->color());
        // A step marker has no rectangle of its own: its diameter travels as the width of rect,
        // and its colour as the brush. applyTo unpacks them the same way.
        state.rect = QRectF(0, 0, step->diameter(), step->diameter());
    }
    return state;
}

void ItemState::applyTo(QGraphicsItem *item) const
{
    if (item->zValue() != z)
        item->setZValue(z);
    if (auto *text = qgraphicsitem_cast<GraphicsTextItem *>(item)) {
        // The text item's position is its plate's corner: both travel in rect.
        if (text->font() != font)
            text->setFont(font);
        if (text->defaultTextColor() != textColor)
            text->setDefaultTextColor(textColor);
        // This comparison has to follow setFont, because toHtml also writes out the document's
        // default font; a change of font alone then needs no setHtml, which would rebuild the
        // document and reset its own undo history.
        if (text->document()->toHtml() != html)
            text->document()->setHtml(html);
        if (text->backgroundBrush() != brush)
            text->setBackgroundBrush(brush);
        // The plate can already match while the text still wraps at another width, so both are
        // checked. This comes last because a new font or text can alter the layout.
        if (text->rect() != rect || text->textWidth() != rect.width())
            text->setRect(rect);
        return;
    }
    if (item->pos() != pos)
        item->setPos(pos);
    if (auto *rectItem = dynamic_cast<GraphicsRectItem *>(item)) {
        if (rectItem->rect() != rect)
            rectItem->setRect(rect);
        if (rectItem->pen() != pen)
            rectItem->setPen(pen);
        if (rectItem->isOutlined() != outlined)
            rectItem->setOutlined(outlined);
        // Compared after setOutlined, so the recorded brush has the last word even if that call
        // touches the brush.
        if (rectItem->brush() != brush)
            rectItem->setBrush(brush);
        if (item->type() == GraphicsBlurItem::Type) {
            auto *blur = static_cast<GraphicsBlurItem *>(item);
            if (blur->style() != style)
                blur->setStyle(GraphicsBlurItem::Style(style));
        }
    } else if (auto *ellipse = qgraphicsitem_cast<GraphicsEllipseItem *>(item)) {
        if (ellipse->rect() != rect)
            ellipse->setRect(rect);
        if (ellipse->pen() != pen)
            ellipse->setPen(pen);
        if (ellipse->isOutlined() != outlined)
            ellipse->setOutlined(outlined);
        // As with rectangles, the brush comes after the outline flag.
        if (ellipse->brush() != brush)
            ellipse->setBrush(brush);
    } else if (auto *arrow = qgraphicsitem_cast<GraphicsArrowItem *>(item)) {
        if (arrow->line() != line)
            arrow->setLine(line);
        if (arrow->pen() != pen)
            arrow->setPen(pen);
        if (arrow->arrowSize() != arrowSize)
            arrow->setArrowSize(arrowSize);
    } else if (auto *stroke = qgraphicsitem_cast<GraphicsPenItem *>(item)) {
        if (stroke->pen() != pen)
            stroke->setPen(pen);
    } else if (auto *step = qgraphicsitem_cast<GraphicsStepItem *>(item)) {
        // The counterpart of the packing in capture: colour from the brush, diameter from the
        // width of rect.
        if (step->color() != brush.color())
            step->setColor(brush.color());
        if (step->diameter() != rect.width())
            step->setDiameter(rect.width());
    }
}

bool ItemState::sameLook(const ItemState &other) const
{
    // Qt compares points and rectangles with a small tolerance, so rounding noise in a position is
    // no change, whereas arrowSize must match exactly.
    return pos == other.pos && rect == other.rect && line == other.line && pen == other.pen &&
           brush == other.brush && outlined == other.outlined && arrowSize == other.arrowSize &&
           style == other.style && html == other.html && font == other.font &&
           textColor == other.textColor;
}
