// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QGraphicsRectItem>

// A rectangle annotation with corner handles, and the base of the star, crop, blur and stamp
// items, which take its handles, hover cursors and resizing unchanged.
//
// The scene moves the item by moving its rectangle; the item's position stays where it was
// created. A selected item shows its handles; dragging one resizes the rectangle, and dragging
// it past the opposite edge flips the rectangle and carries on with the mirrored handle. There
// is no minimum size.
class GraphicsRectItem : public QGraphicsRectItem
{
public:
    enum
    {
        Type = UserType + 1002
    };

    explicit GraphicsRectItem(const QRectF &rect, QGraphicsItem *parent = nullptr);

    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
               QWidget *widget = nullptr) override;
    int type() const override { return Type; }

    void setOutlined(bool outlined);
    bool isOutlined() const { return outlined; }
    // Crop frames keep themselves inside the image while resized and moved.
    void setKeepInsideImage(bool keep) { keepInsideImage = keep; }
    bool keepsInsideImage() const { return keepInsideImage; }

    virtual QVector<QRectF> handles() const;

protected:
    void hoverEnterEvent(QGraphicsSceneHoverEvent *event) override;
    void hoverMoveEvent(QGraphicsSceneHoverEvent *event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent *event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override;

    // Clips the painter to the image so that annotations never paint outside it.
    void clipToImage(QPainter *painter) const;

    int handle = -1; // handle under the pointer or being dragged
    QPointF lastPos; // scene position of the last press or drag step
    bool keepInsideImage = false;
    bool outlined = false;
    bool shadow = true;
};
