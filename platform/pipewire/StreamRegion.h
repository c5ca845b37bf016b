// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QRect>
#include <QSize>

// Where a region of the desktop lies in the frames of a monitor's screencast stream.
//
// The portal tells each stream's place and size in the compositor's layout (logical pixels);
// the frames may have more pixels than that (a scaled output). Regions are given in the layout's
// coordinates, as the region overlay gives them.
class StreamRegion
{
public:
    // The stream (of those at `places`, layout coordinates) that shows most of `region`; the
    // first when none does. -1 for no streams.
    static int pickStream(const QList<QRect> &places, const QRect &region);

    // The rectangle of frame pixels that shows `region`, for a stream placed at `place` (a null
    // size: the portal did not tell, and the frames are taken as the layout's pixels from
    // `place`'s corner) whose frames are `frame` pixels. Parts outside the stream stay outside
    // the frame (they read as black).
    static QRect sourceRect(const QRect &region, const QRect &place, const QSize &frame);
};
