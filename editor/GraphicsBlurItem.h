// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "GraphicsRectItem.h"

// An area that shows the image and the annotations beneath it (and above it, under their sharp
// selves) blurred. The blur is computed anew on every paint from the scene's background image,
// so moving or resizing the area, or anything under it, needs no bookkeeping.
class GraphicsBlurItem : public GraphicsRectItem
{
public:
    enum
    {
        Type = UserType + 1006
    };

    static constexpr qreal Radius = 7.0;
    // Neighbouring pixels fed into the blur at the left and bottom edges, then cut off again.
    static constexpr int Margin = 12;

    explicit GraphicsBlurItem(const QRectF &rect, QGraphicsItem *parent = nullptr);

    // Empty: a blur area never hides the items under it from the scene.
    QPainterPath opaqueArea() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
               QWidget *widget = nullptr) override;
    int type() const override { return Type; }

private:
    void paintBlur(QPainter *painter);
};
