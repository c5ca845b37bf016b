// SPDX-License-Identifier: GPL-3.0-or-later
#include "StreamRegion.h"

#include <cmath>

// Chooses a monitor stream by the area it shares with a region, then converts the region from
// layout to frame coordinates. Equal areas keep the earlier stream, since only a larger one
// replaces it.
int StreamRegion::pickStream(const QList<QRect> &places, const QRect &region)
{
    int best = places.isEmpty() ? -1 : 0;
    qint64 bestArea = 0;
    for (int i = 0; i < places.size(); ++i) {
        const QRect common = places.at(i) & region;
        const qint64 area = common.isEmpty() ? 0 : qint64(common.width()) * common.height();
        if (area > bestArea) {
            best = i;
            bestArea = area;
        }
    }
    return best;
}

QRect StreamRegion::sourceRect(const QRect &region, const QRect &place, const QSize &frame)
{
    const QSize logical = place.size().isEmpty() ? frame : place.size();
    if (logical.isEmpty() || frame.isEmpty())
        return QRect();
    const double sx = double(frame.width()) / logical.width();
    const double sy = double(frame.height()) / logical.height();
    // Edges are rounded, not the width, so neighbouring regions meet without a gap. At scale 1.5,
    // x 101 and width 101 give edges 152 and 303; a region starting at 202 also begins at 303.
    const int left = int(std::lround((region.x() - place.x()) * sx));
    const int top = int(std::lround((region.y() - place.y()) * sy));
    const int right = int(std::lround((region.x() + region.width() - place.x()) * sx));
    const int bottom = int(std::lround((region.y() + region.height() - place.y()) * sy));
    return QRect(left, top, right - left, bottom - top);
}
