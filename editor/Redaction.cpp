// SPDX-License-Identifier: GPL-3.0-or-later
#include "Redaction.h"

#include "PixmapBlur.h"

#include <QPainter>
#include <QtMath>

// Chooses a cell size for an area and replaces its pixels by cell averages, either smoothed or as
// plain blocks. Both methods work on an opaque copy and return a new image of the same size,
// leaving the source unchanged.
int Redaction::cellSize(const QSizeF &covered)
{
    const qreal shorter = qMin(covered.width(), covered.height());
    // A shorter side of 100 gives 25; 10 gives 3, raised to 4; 200 gives 50, lowered to 32.
    return qBound(4, qRound(shorter / 4), 32);
}

QImage Redaction::blurred(const QImage &source, int cell)
{
    if (source.isNull() || cell < 1)
        return source;
    const QImage opaque = source.convertToFormat(QImage::Format_RGB32);
    const int w = opaque.width();
    const int h = opaque.height();
    // Sizes are rounded up so that a partial cell at the edge still gets a sample: 100 pixels with
    // cells of 32 become 4 samples, not 3.
    const QImage coarse =
        opaque.scaled(qMax(1, (w + cell - 1) / cell), qMax(1, (h + cell - 1) / cell),
                      Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage out = coarse.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                     .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The toolkit's blur fades towards its edges; laid over the coarse picture it only smooths
    // the cells' seams and never lets the original through.
    const QPixmap smooth = PixmapBlur::blurred(QPixmap::fromImage(out), qMax(7, cell));
    QPainter painter(&out);
    painter.drawPixmap(0, 0, smooth);
    painter.end();
    return out;
}

QImage Redaction::pixelated(const QImage &source, int cell, const QPoint &gridOrigin)
{
    if (source.isNull() || cell < 1)
        return source;
    const QImage in = source.convertToFormat(QImage::Format_RGB32);
    QImage out(in.size(), QImage::Format_RGB32);
    const int w = in.width();
    const int h = in.height();
    // The grid line at or before the source's first pixel, in the source's pixels (<= 0).
    auto firstEdge = [cell](int origin) {
        // The origin counts as the source's position on the grid. With cells of 8, origin 10 gives
        // -2, so the first block shows 6 pixels; origin -10 has remainder -2 in C++ and gives -6,
        // so it shows 2.
        const int offset = origin % cell;
        return offset < 0 ? -(offset + cell) : -offset;
    };
    for (int top = firstEdge(gridOrigin.y()); top < h; top += cell) {
        const int y0 = qMax(0, top);
        const int y1 = qMin(h, top + cell);
        for (int left = firstEdge(gridOrigin.x()); left < w; left += cell) {
            const int x0 = qMax(0, left);
            const int x1 = qMin(w, left + cell);
            quint64 r = 0, g = 0, b = 0;
            for (int y = y0; y < y1; ++y) {
                const auto *line = reinterpret_cast<const QRgb *>(in.constScanLine(y));
                for (int x = x0; x < x1; ++x) {
                    r += quint64(qRed(line[x]));
                    g += quint64(qGreen(line[x]));
                    b += quint64(qBlue(line[x]));
                }
            }
            // Only pixels inside the source are counted, so a block cut by the border keeps its
            // true average instead of turning darker.
            const quint64 n = quint64(qMax(1, (y1 - y0) * (x1 - x0)));
            const QRgb mean = qRgb(int(r / n), int(g / n), int(b / n));
            for (int y = y0; y < y1; ++y) {
                auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
                for (int x = x0; x < x1; ++x)
                    line[x] = mean;
            }
        }
    }
    return out;
}
