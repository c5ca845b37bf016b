// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QGraphicsEllipseItem>

// An ellipse annotation with the corner handles of the rectangle item: selected, it shows four
// handles on the corners of its rectangle, and dragging one resizes (and flips) the ellipse.
class GraphicsEllipseItem : public QGraphicsEllipseItem
{
public:
    enum
    {
        Type = UserType + 1004
    };

    explicit GraphicsEllipseItem(const QRectF &rect, QGraphicsItem *parent = nullptr);

    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
               QWidget *widget = nullptr) override;
    int type() const override { return Type; }

    void setOutlined(bool outlined);
    bool isOutlined() const { return outlined; }

    virtual QVector<QRectF> handles() const;

protected:
    void hoverEnterEvent(QGraphicsSceneHoverEvent *event) override;
    void hoverMoveEvent(QGraphicsSceneHoverEvent *event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent *event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override;

private:
    int handle = -1;
    QPointF lastPos;
    bool outlined = false;
    bool shadow = true;
};
