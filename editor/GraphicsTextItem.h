// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QBrush>
#include <QGraphicsTextItem>
#include <QPen>

// A text label on a rounded, translucent plate. The text wraps at the plate's width and what
// does not fit its height is cut off. A double click starts editing with the whole text
// selected; losing the focus ends it and emits lostFocus. Selected (or while edited) it shows
// the corner handles of the rectangle item and resizes the plate with them.
class GraphicsTextItem : public QGraphicsTextItem
{
    Q_OBJECT
public:
    enum
    {
        Type = UserType + 1003
    };

    GraphicsTextItem(const QString &text, const QRectF &rect, QGraphicsItem *parent = nullptr);

    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    bool contains(const QPointF &point) const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
               QWidget *widget = nullptr) override;
    int type() const override { return Type; }

    // The plate in scene coordinates: the item's position and the plate's size.
    void setRect(const QRectF &rect);
    QRectF rect() const { return QRectF(pos(), size); }

    void setBackgroundBrush(const QBrush &brush);
    QBrush backgroundBrush() const { return backgroundBrush_; }
    void setFramePen(const QPen &pen);
    QPen framePen() const { return framePen_; }

    bool isEditing() const { return textInteractionFlags() != Qt::NoTextInteraction; }
    // Editing as after a double click: selected, focused, the whole text selected.
    void startEditing();
    // A text started by a click grows downwards as lines are typed, never cutting one off.
    void setGrowsWithText(bool grows);
    bool growsWithText() const { return growsWithText_; }

    virtual QVector<QRectF> handles() const;

signals:
    void lostFocus(GraphicsTextItem *item);

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void hoverEnterEvent(QGraphicsSceneHoverEvent *event) override;
    void hoverMoveEvent(QGraphicsSceneHoverEvent *event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent *event) override;
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override;

private:
    void fitHeightToText();

    // The plate in item coordinates.
    QRectF localRect() const;

    QSizeF size = QSizeF(-1, -1);
    int handle = -1;
    QPointF lastPos;
    QBrush backgroundBrush_;
    QPen framePen_;
    bool growsWithText_ = false;
};
