// SPDX-License-Identifier: GPL-3.0-or-later
#include "GraphicsStepItem.h"

#include "ItemHandles.h"

#include <QPainter>
#include <QStyleOptionGraphicsItem>

// Paints a filled disc with its number centred on the item's position. Bounds, hit shape and
// painting take their geometry from disc(), which is symmetric about the local origin, so
// setPos(centre) puts the middle of the disc there. The setters store a value and ask for a
// repaint; a new diameter also changes the bounds and is announced to the scene first.
GraphicsStepItem::GraphicsStepItem(const QPointF &centre, const QColor &color, int sequence,
                                   QGraphicsItem *parent)
    : QGraphicsItem(parent), color_(color), sequence_(sequence)
{
    setPos(centre);
    setFlag(ItemIsSelectable);
    setData(ItemHandles::ResizingKey, false);
}

QRectF GraphicsStepItem::disc() const
{
    return QRectF(-diameter_ / 2, -diameter_ / 2, diameter_, diameter_);
}

QRectF GraphicsStepItem::boundingRect() const
{
    // Room for the shadow and the selection ring.
    return ItemHandles::grown(disc(), 5);
}

QPainterPath GraphicsStepItem::shape() const
{
    QPainterPath path;
    path.addEllipse(disc());
    return path;
}

void GraphicsStepItem::setColor(const QColor &color)
{
    color_ = color;
    update();
}

void GraphicsStepItem::setDiameter(qreal diameter)
{
    // Must come before diameter_ changes, because boundingRect() derives from it and the scene
    // still needs the old bounds.
    prepareGeometryChange();
    diameter_ = diameter;
    update();
}

void GraphicsStepItem::setNumber(int number)
{
    if (number == number_)
        return;
    number_ = number;
    update();
}

void GraphicsStepItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(ItemHandles::shadowColor());
    painter->drawEllipse(disc().translated(2, 2));
    painter->setBrush(color_);
    painter->setPen(QPen(Qt::white, 2));
    // Inset by 1 so that the outer edge of the 2-wide outline lands on the disc's edge.
    painter->drawEllipse(disc().adjusted(1, 1, -1, -1));

    // Dark digits on light discs, white ones on dark discs.
    const bool light = qGray(color_.rgb()) > 150;
    painter->setPen(light ? Qt::black : Qt::white);
    QFont font(QStringLiteral("Arial"));
    font.setBold(true);
    // Two digits need a smaller font: at diameter 30, 7 is drawn 16 pixels high and 12 is drawn 13
    // high.
    font.setPixelSize(int(diameter_ * (number_ < 10 ? 0.55 : 0.45)));
    painter->setFont(font);
    painter->drawText(disc(), Qt::AlignCenter, QString::number(number_));

    if (option->state & QStyle::State_Selected) {
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(QColor(0, 127, 255), 2, Qt::DashLine));
        painter->drawEllipse(ItemHandles::grown(disc(), 3));
    }
    painter->restore();
}
