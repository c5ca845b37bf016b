// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "GraphicsRectItem.h"

#include <QPixmap>

// A stamp: an image stretched to the rectangle item's rectangle, resized by its handles.
class GraphicsPixmapItem : public GraphicsRectItem
{
public:
    enum
    {
        Type = UserType + 1009
    };

    GraphicsPixmapItem(const QPixmap &pixmap, const QRectF &rect, QGraphicsItem *parent = nullptr);

    bool contains(const QPointF &point) const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
               QWidget *widget = nullptr) override;
    int type() const override { return Type; }

private:
    QPixmap pixmap;
};
