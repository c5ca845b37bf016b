// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>
#include <QRectF>
#include <QVector>

class QPainter;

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

    static QColor shadowColor() { return QColor(0, 0, 0, 127); }
    // Rectangle grown by d on each side (shrunk for a negative d).
    static QRectF grown(const QRectF &rect, qreal d) { return rect.adjusted(-d, -d, d, d); }
    // rect intersected with bounds; unlike QRectF::operator&, a rectangle of zero width or
    // height keeps its place instead of turning into the null rectangle.
    static QRectF clamped(const QRectF &rect, const QRectF &bounds);
    // Integer nearest to v, halves going up.
    static int nearest(qreal v);
};
