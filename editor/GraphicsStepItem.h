// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QGraphicsItem>

// A numbered step marker: a filled disc with its number, centred on the item's position. The
// scene numbers its markers 1, 2, 3... in the order they were placed and numbers them again
// whenever one comes or goes, so the numbers never have a gap.
class GraphicsStepItem : public QGraphicsItem
{
public:
    enum
    {
        Type = UserType + 1012
    };

    GraphicsStepItem(const QPointF &centre, const QColor &color, int sequence,
                     QGraphicsItem *parent = nullptr);

    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
               QWidget *widget = nullptr) override;
    int type() const override { return Type; }

    void setColor(const QColor &color);
    QColor color() const { return color_; }
    void setDiameter(qreal diameter);
    qreal diameter() const { return diameter_; }
    void setNumber(int number);
    int number() const { return number_; }
    // Placing order; numbering follows it.
    int sequence() const { return sequence_; }

    static constexpr qreal DefaultDiameter = 30;

private:
    QRectF disc() const;

    QColor color_;
    qreal diameter_ = DefaultDiameter;
    int number_ = 1;
    int sequence_ = 0;
};
