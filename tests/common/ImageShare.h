// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QtGlobal>

// Share of pixels that are equal (within a small tolerance per channel) in two images of one size.
inline double sameShare(const QImage &a, const QImage &b)
{
    if (a.size() != b.size() || a.isNull())
        return 0.0;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    qint64 same = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            if (qAbs(qRed(p[col]) - qRed(q[col])) <= 8 &&
                qAbs(qGreen(p[col]) - qGreen(q[col])) <= 8 &&
                qAbs(qBlue(p[col]) - qBlue(q[col])) <= 8)
                ++same;
        }
    }
    return double(same) / (double(x.width()) * x.height());
}
