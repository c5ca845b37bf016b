// SPDX-License-Identifier: GPL-3.0-or-later
#include "ItemHandles.h"

#include <QPainter>
#include <QPixmap>
#include <QtMath>

QVector<QRectF> ItemHandles::cornerHandles(const QRectF &rect)
{
    return {handleAround(rect.bottomRight()), handleAround(rect.bottomLeft()),
            handleAround(rect.topRight()), handleAround(rect.topLeft())};
}

QRectF ItemHandles::handleAround(const QPointF &point)
{
    return QRectF(point.x() - HandleSize / 2, point.y() - HandleSize / 2, HandleSize, HandleSize);
}

int ItemHandles::handleAt(const QVector<QRectF> &handles, const QPointF &point, qreal inset)
{
    for (int i = 0; i < handles.size(); ++i) {
        if (grown(handles.at(i), -inset).contains(point))
            return i;
    }
    return -1;
}

void ItemHandles::drawHandle(QPainter *painter, const QRectF &square)
{
    static const QPixmap marker(QStringLiteral(":/res/point_manipulator.png"));
    if (!marker.isNull()) {
        painter->drawPixmap(QPointF(square.x() + (square.width() - marker.width()) / 2,
                                    square.y() + (square.height() - marker.height()) / 2),
                            marker);
        return;
    }
    // Drawn marker for builds without the image: black, white and black frames.
    const qreal m = qMin(square.width(), square.height());
    static const QPen black(Qt::black, 1, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
    static const QPen white(Qt::white, m / 5 + 1, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(black);
    painter->drawRect(square);
    QRectF inner = grown(square, -(m / 5 * 0.5 + 1));
    painter->setPen(white);
    painter->drawRect(inner);
    inner = grown(inner, -(m / 5 * 0.5));
    painter->setPen(black);
    painter->drawRect(inner);
    painter->restore();
}

void ItemHandles::drawHandles(QPainter *painter, const QVector<QRectF> &handles)
{
    for (const QRectF &square : handles)
        drawHandle(painter, square);
}

int ItemHandles::nearest(qreal v)
{
    return qFloor(v + 0.5);
}

QRectF ItemHandles::clamped(const QRectF &rect, const QRectF &bounds)
{
    QRectF r = rect.normalized();
    r.setLeft(qBound(bounds.left(), r.left(), bounds.right()));
    r.setRight(qBound(bounds.left(), r.right(), bounds.right()));
    r.setTop(qBound(bounds.top(), r.top(), bounds.bottom()));
    r.setBottom(qBound(bounds.top(), r.bottom(), bounds.bottom()));
    return r;
}
