// SPDX-License-Identifier: GPL-3.0-or-later
#include "GraphicsPenItem.h"

#include "ItemHandles.h"

#include <QBitmap>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QtMath>

namespace {
// The live layer grows in steps of this many pixels past the stroke, so that it is reallocated
// only now and then while the stroke spreads.
constexpr int LayerSlack = 128;

// Shared by the direct painting, the live layer and the cache, so that a stroke has the same form
// in all three. No points draw nothing.
void drawStroke(QPainter *painter, const QPolygonF &points)
{
    if (points.size() > 1) {
        painter->drawPolyline(points);
    } else if (points.size() == 1) {
        // A click leaves a dot of the pen's width (with the round cap).
        const QPointF p = points.first();
        painter->drawLine(QPointF(p.x() - 0.1, p.y() - 0.1), QPointF(p.x() + 0.1, p.y() + 0.1));
    }
}
} // namespace

// The first point goes through addPoint like the later ones, so the scene-to-item mapping and the
// bounds are handled in one place.
GraphicsPenItem::GraphicsPenItem(const QPointF &start, QGraphicsItem *parent)
    : QGraphicsItem(parent)
{
    setFlag(ItemIsSelectable);
    setData(ItemHandles::ResizingKey, false);
    addPoint(start);
}

QRectF GraphicsPenItem::strokeRect() const
{
    // Its top-left corner is the origin of both the cache and the hit region. When the bounds or
    // the pen width change, those two no longer fit until rebuildHitMask has run.
    return ItemHandles::grown(bounds, pen_.widthF() / 2);
}

QRectF GraphicsPenItem::boundingRect() const
{
    return ItemHandles::grown(strokeRect(), 8);
}

QPainterPath GraphicsPenItem::shape() const
{
    QPainterPath path;
    path.addRect(boundingRect());
    if (hitRegion) {
        const QRectF s = strokeRect();
        for (const QRect &r : *hitRegion)
            path.addRect(QRectF(r).translated(s.topLeft()));
    }
    if (isSelected()) {
        for (const QRectF &square : handles())
            path.addRect(square);
    }
    return path;
}

bool GraphicsPenItem::contains(const QPointF &point) const
{
    if (!hitRegion) {
        // The distance is the sum of the horizontal and vertical offsets, which is cheaper than
        // the straight line and a little stricter. With a pen of 20 the reach is 10, so a click 6
        // to the right and 5 below a point misses, as 11 is not less than 10.
        const qreal reach = pen_.widthF() / 2;
        for (const QPointF &q : points) {
            if (qAbs(q.x() - point.x()) + qAbs(q.y() - point.y()) < reach)
                return true;
        }
    } else {
        const QRectF s = strokeRect();
        // The region counts pixels from the stroke's top-left corner. With strokeRect at (40, 30),
        // a click at (52, 37) tests pixel (12, 7).
        if (hitRegion->contains(QPoint(ItemHandles::nearest(point.x() - s.x()),
                                       ItemHandles::nearest(point.y() - s.y()))))
            return true;
    }
    return isSelected() && ItemHandles::handleAt(handles(), point, 0) != -1;
}

void GraphicsPenItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *)
{
    if (points.isEmpty())
        return;
    painter->save();
    if (scene())
        painter->setClipRect(mapRectFromScene(scene()->sceneRect()), Qt::IntersectClip);
    painter->setRenderHint(QPainter::Antialiasing);
    // The finished rendering comes first, then the layer of the stroke in progress. Only a stroke
    // without either, such as a single point, is drawn directly.
    if (!cache.isNull()) {
        const QRectF s = strokeRect();
        painter->drawPixmap(QPoint(ItemHandles::nearest(s.x()), ItemHandles::nearest(s.y())),
                            cache);
    } else if (!liveLayer.isNull()) {
        // The layer is opaque, so the pen's alpha is applied here, once for the whole stroke.
        // Multiplying keeps the opacity the painter already has, which setOpacity would otherwise
        // replace.
        painter->setOpacity(painter->opacity() * pen_.color().alphaF());
        painter->drawImage(liveLayerOrigin, liveLayer);
    } else {
        painter->setPen(pen_);
        drawStroke(painter, points);
    }
    painter->restore();
    if (option->state & QStyle::State_Selected)
        ItemHandles::drawCrispHandles(painter, handles());
}

void GraphicsPenItem::addPoint(const QPointF &scenePoint)
{
    const QPointF p = mapFromScene(scenePoint);
    if (points.isEmpty()) {
        prepareGeometryChange();
        bounds = QRectF(p.x(), p.y(), 0, 0);
    } else {
        const QPointF last = points.last();
        if (qAbs(last.x() - p.x()) < 1e-12 && qAbs(last.y() - p.y()) < 1e-12)
            return;
        if (p.x() < bounds.left() || p.x() > bounds.right() || p.y() < bounds.top() ||
            p.y() > bounds.bottom()) {
            // boundingRect derives from bounds, so the scene has to be told before they change. A
            // point within the old bounds skips this.
            prepareGeometryChange();
            bounds.setLeft(qMin(bounds.left(), p.x()));
            bounds.setRight(qMax(bounds.right(), p.x()));
            bounds.setTop(qMin(bounds.top(), p.y()));
            bounds.setBottom(qMax(bounds.bottom(), p.y()));
        }
    }
    // The point and the bounds must be up to date before extendLiveLayer runs: it sizes the layer
    // from strokeRect and takes the last point to be the new one.
    points << p;
    // Points extend the layer only while there is no cache. Once a cache exists, paint shows that
    // alone, and further points need another rebuildHitMask to appear.
    if (cache.isNull() && points.size() > 1) {
        const QPointF from = points.at(points.size() - 2);
        extendLiveLayer(from, p);
        // Only the new segment is repainted: half the pen width around it, plus 2 pixels for the
        // soft edge. A pen of 20 gives a reach of 12.
        const qreal reach = pen_.widthF() / 2 + 2;
        update(ItemHandles::grown(QRectF(from, p).normalized(), reach));
    } else {
        update();
    }
}

void GraphicsPenItem::extendLiveLayer(const QPointF &from, const QPointF &to)
{
    // One pixel more on each side leaves room for the antialiased edge.
    const QRectF needed = strokeRect().adjusted(-1, -1, 1, 1);
    const QRectF have(liveLayerOrigin, liveLayer.size());
    if (liveLayer.isNull() || !have.contains(needed)) {
        const QRectF wanted = ItemHandles::grown(needed, LayerSlack);
        // A whole-number origin lets the old layer be copied pixel for pixel, without resampling.
        // If needed runs from (40.5, 20) to (90, 60), wanted starts at (-87.5, -108), the origin
        // becomes (-88, -108) and the image measures 306 by 296.
        const QPointF origin(qFloor(wanted.x()), qFloor(wanted.y()));
        QImage grown(qCeil(wanted.right() - origin.x()), qCeil(wanted.bottom() - origin.y()),
                     QImage::Format_ARGB32_Premultiplied);
        grown.fill(Qt::transparent);
        QPainter painter(&grown);
        if (liveLayer.isNull()) {
            // The segments drawn so far: only the first point, when the layer starts now.
            painter.translate(-origin);
            QPen opaque = pen_;
            QColor colour = opaque.color();
            colour.setAlpha(255);
            opaque.setColor(colour);
            painter.setPen(opaque);
            painter.setRenderHint(QPainter::Antialiasing);
            drawStroke(&painter, points.mid(0, points.size() - 1));
        } else {
            painter.drawImage(liveLayerOrigin - origin, liveLayer);
        }
        // Painting has to end before the image is handed to liveLayer, which then shares its
        // pixels.
        painter.end();
        liveLayer = grown;
        liveLayerOrigin = origin;
    }
    // A new, an enlarged and an unchanged layer all get the new segment here.
    QPainter painter(&liveLayer);
    painter.translate(-liveLayerOrigin);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen opaque = pen_;
    QColor colour = opaque.color();
    colour.setAlpha(255);
    opaque.setColor(colour);
    painter.setPen(opaque);
    painter.drawLine(from, to);
}

void GraphicsPenItem::dropLiveLayer()
{
    liveLayer = QImage();
    liveLayerOrigin = QPointF();
}

void GraphicsPenItem::setPen(const QPen &pen)
{
    // The pen width is part of boundingRect, so this comes before the assignment. The live layer
    // was drawn with the old pen and is dropped; a stroke of two or more points is then rendered
    // again into the cache, so set the pen before the second point if the stroke is still to grow.
    prepareGeometryChange();
    pen_ = pen;
    dropLiveLayer();
    rebuildHitMask();
    update();
}

void GraphicsPenItem::rebuildHitMask()
{
    // Cleared first, so that a stroke of a single point keeps no old rendering: it is painted
    // directly and hit by distance.
    hitRegion.reset();
    cache = QPixmap();
    if (points.size() > 1) {
        const QRectF s = strokeRect();
        cache = QPixmap(int(s.width()), int(s.height()));
        cache.fill(Qt::transparent);
        QPainter painter(&cache);
        painter.setRenderHint(QPainter::Antialiasing);
        // Maps the stroke's top-left corner to pixel (0, 0), the same shift that contains and
        // shape undo.
        painter.translate(-s.x(), -s.y());
        painter.setPen(pen_);
        drawStroke(&painter, points);
        painter.end();
        // Every pixel that cannot be reached from the border through background pixels: the
        // inside of a closed loop catches clicks too.
        hitRegion = QRegion(cache.createHeuristicMask(true));
        // The cache now takes over the painting, so the layer would only hold memory.
        dropLiveLayer();
    }
    update();
}

QVector<QRectF> GraphicsPenItem::handles() const
{
    // Taken from strokeRect, so the handles frame the painted stroke and not just the pen's centre
    // line.
    return ItemHandles::cornerHandles(strokeRect());
}

void GraphicsPenItem::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    QGraphicsItem::mousePressEvent(event);
}

void GraphicsPenItem::mouseMoveEvent(QGraphicsSceneMouseEvent *event)
{
    QGraphicsItem::mouseMoveEvent(event);
}

void GraphicsPenItem::mouseReleaseEvent(QGraphicsSceneMouseEvent *event)
{
    QGraphicsItem::mouseReleaseEvent(event);
}
