// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QGraphicsItem>
#include <QImage>
#include <QPen>
#include <QPixmap>
#include <QPolygonF>
#include <QRegion>

#include <optional>

// A free-hand highlighter stroke, drawn as one polyline with a translucent pen so that the
// stroke does not darken where it crosses itself.
//
// While the stroke is being drawn, points are added one by one and hit tests go by distance to
// the points. When it ends (rebuildHitMask) it is rendered once into a cache pixmap, painted by
// a single blit from then on, and clicks are tested against the pixels of that rendering, the
// inside of closed loops included. Selected, it shows corner handles but cannot be resized.
class GraphicsPenItem : public QGraphicsItem
{
public:
    enum
    {
        Type = UserType + 1011
    };

    // An empty stroke whose first point is start, in scene coordinates.
    explicit GraphicsPenItem(const QPointF &start, QGraphicsItem *parent = nullptr);

    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    bool contains(const QPointF &point) const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option,
               QWidget *widget = nullptr) override;
    int type() const override { return Type; }

    // Appends a point given in scene coordinates; a repeat of the last point is ignored.
    void addPoint(const QPointF &scenePoint);
    QPolygonF strokePoints() const { return points; }

    void setPen(const QPen &pen);
    QPen pen() const { return pen_; }

    // Renders the cache and the hit region from the current points; called when the stroke
    // ends and whenever the pen changes.
    void rebuildHitMask();
    bool hasHitMask() const { return hitRegion.has_value(); }

    // The points' bounds grown by half the pen width.
    QRectF strokeRect() const;
    virtual QVector<QRectF> handles() const;

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;

private:
    // The stroke being drawn is kept in an opaque layer that each new point extends by one
    // segment, and the layer is painted at the pen's opacity. That looks the same as drawing
    // the whole translucent polyline on every repaint but costs the same for the thousandth
    // point as for the first.
    void extendLiveLayer(const QPointF &from, const QPointF &to);
    void dropLiveLayer();

    QPolygonF points;
    QRectF bounds;
    QPen pen_;
    QPixmap cache;
    std::optional<QRegion> hitRegion;

    QImage liveLayer;
    QPointF liveLayerOrigin; // item coordinates of the layer's top-left pixel
};
