// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QRectF>
#include <QVector>

class QGraphicsItem;
class QGraphicsSceneMouseEvent;
class QPainter;
class QPointF;

// The corner-handle scheme shared by every annotation item: where the handles are, which one is
// under a point, how one is drawn, and the drop-shadow colour of the shapes.
//
// Handle indices of a rectangle are 0 bottom-right, 1 bottom-left, 2 top-right, 3 top-left, so
// that flipping a rectangle horizontally is index ^ 1 and vertically index ^ 2.
class ItemHandles
{
public:
    // Item data key that is true exactly while a handle of the item is being dragged. The scene
    // reads it to leave the drag to the item instead of moving the selection.
    static constexpr int ResizingKey = 1;
    static constexpr qreal HandleSize = 16;

    // Four handle squares centred on the corners of rect, in the index order above.
    static QVector<QRectF> cornerHandles(const QRectF &rect);
    // A handle square centred on point.
    static QRectF handleAround(const QPointF &point);
    // Index of the first handle that, shrunk by inset on each side, contains point; -1 if none.
    static int handleAt(const QVector<QRectF> &handles, const QPointF &point, qreal inset);
    static void drawHandle(QPainter *painter, const QRectF &square);
    static void drawHandles(QPainter *painter, const QVector<QRectF> &handles);
    // drawHandles with antialiasing off, leaving the painter's state as it was.
    static void drawCrispHandles(QPainter *painter, const QVector<QRectF> &handles);

    // The resize cursor of a corner handle (diagonal along its own diagonal); none for -1.
    static void setCornerCursor(QGraphicsItem *item, int handle);
    // Starts a handle drag when event presses one of handles: handle becomes its index, the
    // item is marked as resizing and the event is accepted. Returns whether that happened;
    // handle is -1 otherwise.
    static bool beginDrag(QGraphicsItem *item, const QVector<QRectF> &handles,
                          QGraphicsSceneMouseEvent *event, int *handle);
    // True while a drag that began on a handle goes on; a handle left over from hovering has
    // no resizing mark.
    static bool isDragging(const QGraphicsItem *item, int handle);
    // Ends a handle drag, if one is going on (handle != -1), and accepts the event. Returns
    // whether it did.
    static bool endDrag(QGraphicsItem *item, QGraphicsSceneMouseEvent *event, int *handle);
    // rect with the corner of handle moved by delta, normalized. A corner dragged past the
    // opposite edge flips the rectangle, and handle turns into the mirrored corner's index.
    static QRectF dragCorner(const QRectF &rect, const QPointF &delta, int *handle);

    static QColor shadowColor() { return QColor(0, 0, 0, 127); }
    // Rectangle grown by d on each side (shrunk for a negative d).
    static QRectF grown(const QRectF &rect, qreal d) { return rect.adjusted(-d, -d, d, d); }
    // rect intersected with bounds; unlike QRectF::operator&, a rectangle of zero width or
    // height keeps its place instead of turning into the null rectangle.
    static QRectF clamped(const QRectF &rect, const QRectF &bounds);
    // Integer nearest to v, halves going up.
    static int nearest(qreal v);
};
