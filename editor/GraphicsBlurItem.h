// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "GraphicsRectItem.h"

#include <QImage>
#include <QPixmap>

// A redaction area: shows the image and the annotations beneath it (and above it, under their
// sharp selves) blurred or pixelated, strongly enough for the area's size that text under it
// cannot be read back (Redaction). It is computed anew on every paint from the scene's
// background image, so moving or resizing the area, or anything under it, needs no bookkeeping;
// only the costly redaction itself is kept from one paint to the next, for as long as the pixels
// it was made from stay the same.
class GraphicsBlurItem : public GraphicsRectItem
{
public:
    enum
    {
        Type = UserType + 1006
    };

    enum Style
    {
        Blur = 0,
        Pixelate = 1
    };

    // The smallest smoothing radius; larger areas are smoothed more (Redaction::cellSize).
    static constexpr qreal Radius = 7.0;
    // Neighbouring pixels fed into the blur at the left and bottom edges, then cut off again.
    static constexpr int Margin = 12;

    explicit GraphicsBlurItem(const QRectF &rect, QGraphicsItem *parent = nullptr);

    // Empty: a blur area never hides the items under it from the scene.
    QPainterPath opaqueArea() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
               QWidget *widget = nullptr) override;
    int type() const override { return Type; }

    void setStyle(Style style);
    Style style() const { return style_; }

private:
    void paintBlur(QPainter *painter);

    Style style_ = Blur;
    // The last redaction and what it was made from: the covered pixels, cell size and style.
    QImage cachedInput;
    QPixmap cachedOutput;
    int cachedCell = 0;
    Style cachedStyle = Blur;
    QPoint cachedOrigin;
};
