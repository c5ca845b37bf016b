// SPDX-License-Identifier: GPL-3.0-or-later
#include "GraphicsPixmapItem.h"

#include "ItemHandles.h"

#include <QPainter>
#include <QStyleOptionGraphicsItem>

// Paints a pixmap stretched over the rectangle and leaves selection, handles and resizing to the
// base class. An empty rectangle paints nothing, and a null pixmap leaves only the handles.
GraphicsPixmapItem::GraphicsPixmapItem(const QPixmap &pixmap, const QRectF &rect,
                                       QGraphicsItem *parent)
    : GraphicsRectItem(rect, parent), pixmap(pixmap)
{
}

bool GraphicsPixmapItem::contains(const QPointF &point) const
{
    // Goes by the item's shape and not by the picture's pixels, so transparent parts of the stamp
    // catch clicks too.
    return QGraphicsRectItem::contains(point);
}

void GraphicsPixmapItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *)
{
    const QRectF r = rect();
    if (r.width() <= 0 || r.height() <= 0)
        return;
    if (!pixmap.isNull()) {
        painter->save();
        clipToImage(painter);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->drawPixmap(r, pixmap, QRectF(pixmap.rect()));
        painter->restore();
    }
    if (option->state & QStyle::State_Selected)
        ItemHandles::drawCrispHandles(painter, handles());
}
