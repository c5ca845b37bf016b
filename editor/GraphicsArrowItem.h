// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QGraphicsLineItem>
#include <QPolygonF>

// A line or an arrow (a line with a triangular head at its end point). Selected, it shows a
// handle on each end; dragging one moves that end.
class GraphicsArrowItem : public QGraphicsLineItem
{
public:
    enum
    {
        Type = UserType + 1001
    };

    explicit GraphicsArrowItem(const QLineF &line, QGraphicsItem *parent = nullptr);

    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
               QWidget *widget = nullptr) override;
    int type() const override { return Type; }

    // Side of the head in pixels; 0 draws a plain line.
    void setArrowSize(qreal size);
    qreal arrowSize() const { return arrowSize_; }

    // Handle 0 on the end point, 1 on the start point.
    virtual QVector<QRectF> handles() const;

    // The head triangle (tip, and the two back corners) for a line and head size, and the end
    // of the shaft, which stops at the head's back so that it does not poke through the tip.
    static QPolygonF headPolygon(const QLineF &line, qreal size, QPointF *shaftEnd);

protected:
    void hoverEnterEvent(QGraphicsSceneHoverEvent *event) override;
    void hoverMoveEvent(QGraphicsSceneHoverEvent *event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent *event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override;

private:
    QPolygonF head; // the head of the last paint, for shape()
    qreal arrowSize_ = 16;
    int handle = -1;
    QPointF lastPos; // item coordinates
    bool shadow = true;
};
