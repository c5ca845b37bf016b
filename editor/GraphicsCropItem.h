// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "GraphicsRectItem.h"

// The frame of a pending crop. It shades the part of the image that the crop will cut away,
// outlines the kept part with a white and black frame and a short fading glow, and keeps itself
// inside the image while moved or resized.
class GraphicsCropItem : public GraphicsRectItem
{
public:
    enum
    {
        Type = UserType + 1005
    };

    explicit GraphicsCropItem(const QRectF &rect, QGraphicsItem *parent = nullptr);
    ~GraphicsCropItem() override;

    // The shading covers the whole image, so the whole image is repainted when the frame moves.
    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
               QWidget *widget = nullptr) override;
    int type() const override { return Type; }
};
