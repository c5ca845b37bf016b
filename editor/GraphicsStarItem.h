// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "GraphicsRectItem.h"

#include <QPolygonF>

// A five-pointed star inscribed in the rectangle item's rectangle, with its handles and resizing.
class GraphicsStarItem : public GraphicsRectItem
{
public:
    enum
    {
        Type = UserType + 1010
    };

    explicit GraphicsStarItem(const QRectF &rect, QGraphicsItem *parent = nullptr);

    QPainterPath shape() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
               QWidget *widget = nullptr) override;
    int type() const override { return Type; }

    // Ten vertices, the first pointing straight up, built on the radius bases w and h around
    // the star's centre; closed repeats the first vertex at the end (the outline form).
    QPolygonF starPolygon(qreal w, qreal h, bool closed) const;

private:
    bool starShadow = true;
};
