// SPDX-License-Identifier: GPL-3.0-or-later
#include "GraphicsBlurItem.h"

#include "ImageEditorScene.h"
#include "ItemHandles.h"
#include "Redaction.h"

#include <QPainter>
#include <QStyleOptionGraphicsItem>

GraphicsBlurItem::GraphicsBlurItem(const QRectF &rect, QGraphicsItem *parent)
    : GraphicsRectItem(rect, parent)
{
}

void GraphicsBlurItem::setStyle(Style style)
{
    style_ = style;
    update();
}

QPainterPath GraphicsBlurItem::opaqueArea() const
{
    return QPainterPath();
}

void GraphicsBlurItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *)
{
    const QRectF r = rect();
    if (r.width() <= 0 || r.height() <= 0 || r.width() < 2 || r.height() < 2)
        return;
    paintBlur(painter);
    if (option->state & QStyle::State_Selected)
        ItemHandles::drawHandles(painter, handles());
}

void GraphicsBlurItem::paintBlur(QPainter *painter)
{
    auto *editorScene = qobject_cast<ImageEditorScene *>(scene());
    if (!editorScene)
        return;
    const QPixmap &image = editorScene->backgroundImage();
    const QRectF s(QPointF(0, 0), editorScene->sceneRect().size());
    const QRectF a = mapRectToScene(rect().normalized()) & s;
    if (a.width() <= 0 || a.height() <= 0 || image.isNull())
        return;

    // Starting the copy on an even pixel keeps the blur's look steady while the area moves.
    const int px = ItemHandles::nearest(a.x()) % 2;
    const int py = a.y() > 0 ? ItemHandles::nearest(a.y()) % 2 : 0;
    const int left = int(qMin(qreal(Margin - px), a.x() - s.x()));
    const int bottom = int(qMin(qreal(Margin), (s.y() + s.height()) - (a.y() + a.height())));
    const QRectF e(a.x() - left, a.y() - py, a.width() + left, a.height() + py + bottom);
    const QRect copyRect(int(e.x()), int(e.y()), int(e.width()), int(e.height()));
    if (copyRect.width() <= 0 || copyRect.height() <= 0)
        return;
    QPixmap copy = image.copy(copyRect);

    // The annotations under the area (and above it) are blurred with the image; other blur
    // areas are not, so that blur areas never feed each other.
    QPainter copyPainter(&copy);
    copyPainter.setBrush(painter->brush());
    copyPainter.setPen(painter->pen());
    copyPainter.setFont(painter->font());
    QList<QGraphicsItem *> stack = editorScene->items(Qt::AscendingOrder);
    const QStyleOptionGraphicsItem plain;
    for (QGraphicsItem *item : qAsConst(stack)) {
        if (item == this || item->type() == GraphicsBlurItem::Type || !item->isVisible())
            continue;
        const QRectF overlap = item->sceneBoundingRect() & e;
        if (overlap.width() <= 0 || overlap.height() <= 0)
            continue;
        const QPointF o = item->mapFromScene(e.topLeft());
        copyPainter.save();
        copyPainter.translate(-o);
        copyPainter.setOpacity(item->opacity());
        item->paint(&copyPainter, &plain, nullptr);
        copyPainter.restore();
    }
    copyPainter.end();

    const int cell = Redaction::cellSize(a.size());
    const QImage covered = copy.toImage();
    // Comparing the pixels costs far less than redacting them again; the pixelation's grid
    // follows the area's place, which the copy's size and position pin down with the pixels.
    if (cachedOutput.isNull() || cell != cachedCell || style_ != cachedStyle ||
        covered != cachedInput || copyRect.topLeft() != cachedOrigin) {
        cachedOutput = QPixmap::fromImage(
            style_ == Pixelate ? Redaction::pixelated(covered, cell, copyRect.topLeft())
                               : Redaction::blurred(covered, cell));
        cachedInput = covered;
        cachedCell = cell;
        cachedStyle = style_;
        cachedOrigin = copyRect.topLeft();
    }
    const QPixmap &out = cachedOutput;
    const QRectF source(left, py, out.width() - left - 1, out.height() - py - bottom - 1);
    painter->drawPixmap(mapRectFromScene(a), out, source);
}
