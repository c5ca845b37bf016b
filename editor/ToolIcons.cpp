// SPDX-License-Identifier: GPL-3.0-or-later
#include "ToolIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <functional>

namespace {

// Shared by the drawing functions below, so that their icons have one tone.
const QColor ink(0xE6, 0xE6, 0xE6);

QIcon drawn(const std::function<void(QPainter &)> &draw)
{
    QPixmap pixmap(16, 16);
    // A new pixmap has undefined content, so it is cleared before drawing.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    draw(painter);
    // The painter has to let go of the pixmap before the icon takes it.
    painter.end();
    return QIcon(pixmap);
}

// A curved arrow turning left (mirrored for redo).
QIcon turnArrow(bool mirrored)
{
    return drawn([mirrored](QPainter &p) {
        if (mirrored) {
            // Together these map x to 16 - x, as the scaling acts on the points first: the arrow's
            // tip at 1 lands at 15.
            p.translate(16, 0);
            p.scale(-1, 1);
        }
        QPainterPath curve;
        curve.moveTo(4, 6);
        curve.lineTo(10, 6);
        // A half turn to the right, from the upper line to the lower one; it reaches furthest at x
        // = 13.75.
        curve.cubicTo(15, 6, 15, 14, 10, 14);
        curve.lineTo(6, 14);
        p.setPen(QPen(ink, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(curve);
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        // The head is centred on the upper line at y = 6 and covers the round end of the curve at
        // x = 4.
        p.drawPolygon(QPolygonF({QPointF(1, 6), QPointF(6, 1.5), QPointF(6, 10.5)}));
    });
}

} // namespace

QIcon ToolIcons::undo()
{
    return turnArrow(false);
}

QIcon ToolIcons::redo()
{
    return turnArrow(true);
}

QIcon ToolIcons::pen()
{
    return drawn([](QPainter &p) {
        p.setPen(QPen(ink, 2, Qt::SolidLine, Qt::RoundCap));
        QPainterPath wave;
        wave.moveTo(2, 12);
        wave.cubicTo(5, 3, 8, 15, 14, 4);
        p.drawPath(wave);
    });
}

QIcon ToolIcons::step()
{
    return drawn([](QPainter &p) {
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawEllipse(QRectF(1, 1, 14, 14));
        p.setPen(QColor(0x26, 0x26, 0x26));
        QFont font(QStringLiteral("Arial"));
        font.setBold(true);
        // A size in pixels keeps the digit inside the disc whatever the screen's resolution.
        font.setPixelSize(10);
        p.setFont(font);
        p.drawText(QRectF(1, 1, 14, 14), Qt::AlignCenter, QStringLiteral("1"));
    });
}

QIcon ToolIcons::lineWidth(int width)
{
    return drawn([width](QPainter &p) {
        // Widths outside 1 to 8 are drawn as the nearest bound, so 12 looks like 8 and 0 like 1.
        p.setPen(QPen(ink, qBound(1, width, 8), Qt::SolidLine, Qt::FlatCap));
        p.drawLine(QPointF(1, 8), QPointF(15, 8));
    });
}

QIcon ToolIcons::pixelate()
{
    return drawn([](QPainter &p) {
        p.setPen(Qt::NoPen);
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 4; ++x) {
                // Four greys from 0x60 to 0xD8; the cell x = 1, y = 0 gets 3 and so 0xD8. A step
                // right adds 3 and a step down adds 5, neither a multiple of 4, so touching sides
                // never share a shade.
                const int shade = 0x60 + ((x * 3 + y * 5) % 4) * 0x28;
                p.setBrush(QColor(shade, shade, shade));
                p.drawRect(QRectF(x * 4, y * 4, 4, 4));
            }
        }
    });
}

QIcon ToolIcons::moreColors()
{
    return drawn([](QPainter &p) {
        const QColor parts[4] = {QColor(0xDB4102), QColor(0xF3CE00), QColor(0x619565),
                                 QColor(0x3A6AFF)};
        for (int i = 0; i < 4; ++i) {
            p.setPen(Qt::NoPen);
            p.setBrush(parts[i]);
            // Angles count in sixteenths of a degree, counter-clockwise from three o'clock, so
            // each colour fills one quarter.
            p.drawPie(QRectF(1, 1, 14, 14), i * 90 * 16, 90 * 16);
        }
    });
}
