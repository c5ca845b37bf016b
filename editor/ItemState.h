// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QLineF>
#include <QPen>
#include <QPointF>
#include <QRectF>
#include <QString>

class QGraphicsItem;

// Everything about one annotation that an edit can change: where it is, its geometry, its
// colours and widths, its stacking value and, for a text, the text itself. Captured after each
// edit and put back on undo and redo; the item object stays the same throughout, so anything
// else that holds it keeps working.
class ItemState
{
public:
    static ItemState capture(const QGraphicsItem *item);
    // Sets on item what differs from its present state; what is equal is not touched, so a
    // restore repaints only the items that change.
    void applyTo(QGraphicsItem *item) const;

    // Equal apart from the stacking value.
    bool sameLook(const ItemState &other) const;
    bool operator==(const ItemState &other) const { return z == other.z && sameLook(other); }
    bool operator!=(const ItemState &other) const { return !(*this == other); }

    qreal z = 0;
    QPointF pos;
    QRectF rect; // rectangles, ellipses, stars, stamps, redactions, texts (scene plate)
    QLineF line; // lines and arrows
    QPen pen;
    QBrush brush;
    bool outlined = false;
    qreal arrowSize = 0;
    int style = 0; // redaction style
    QString html;  // text
    QFont font;
    QColor textColor;
};
