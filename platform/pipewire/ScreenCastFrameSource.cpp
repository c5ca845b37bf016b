// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScreenCastFrameSource.h"

#include "StreamRegion.h"

#include <QDebug>

namespace {

// Calls where nobody needs to act take this long at most.
constexpr int portalTimeoutMs = 10000;
// Where the desktop shows a chooser the user takes the time they need, within reason.
constexpr int chooserTimeoutMs = 120000;
// A stream that has been started shows its first frame at once.
constexpr int firstFrameTimeoutMs = 5000;

} // namespace

// Joins a portal session to its PipeWire stream and turns that stream's frames into pictures of
// one fixed size. open() asks the portal for streams, lets StreamRegion choose one, then waits for
// PipeWireStream to hold a first frame. grab() maps the region to frame pixels and refills
// `frame`, which the header's accessors hand out. It returns false until open() has succeeded, and
// again after close().
ScreenCastFrameSource::ScreenCastFrameSource() = default;

ScreenCastFrameSource::~ScreenCastFrameSource()
{
    close();
}

bool ScreenCastFrameSource::open(const QRect &region, const QString &restoreToken)
{
    close();
    area = region;
    cancelled = false;
    failureText.clear();
    if (!portal.open(restoreToken, portalTimeoutMs, chooserTimeoutMs)) {
        cancelled = portal.failure() == PortalScreenCast::Failure::Cancelled;
        failureText = PortalScreenCast::failureText(portal.failure(), portal.error());
        qDebug().noquote() << "screencast portal:" << portal.error();
        close();
        return false;
    }
    token = portal.restoreToken();
    QList<QRect> places;
    for (const PortalScreenCast::Stream &s : portal.streams())
        places << QRect(s.position, s.size);
    const int chosen = StreamRegion::pickStream(places, region);
    const PortalScreenCast::Stream picked = portal.streams().at(chosen);
    place = places.at(chosen);
    QString why;
    if (!stream.open(portal.takePipeWireFd(), picked.node, &why) ||
        !stream.waitForFrame(firstFrameTimeoutMs)) {
        // An empty `why` means that connecting worked and the wait failed: either the stream
        // reports its own error, or the time ran out.
        if (why.isEmpty())
            why = stream.error().isEmpty()
                      ? QStringLiteral("no picture came in %1 ms").arg(firstFrameTimeoutMs)
                      : stream.error();
        failureText = PortalScreenCast::failureText(PortalScreenCast::Failure::Refused,
                                                    QStringLiteral("PipeWire: ") + why);
        qDebug().noquote() << "screencast stream:" << why;
        close();
        return false;
    }
    frame = QImage(area.size(), QImage::Format_RGB32);
    frame.fill(Qt::black);
    opened = true;
    qDebug() << "screencast of" << area << "from PipeWire node" << picked.node << "of"
             << stream.frameSize() << "at" << place;
    return true;
}

void ScreenCastFrameSource::close()
{
    stream.close();
    portal.close();
    opened = false;
}

bool ScreenCastFrameSource::grab()
{
    if (!opened || !stream.error().isEmpty())
        return false;
    // Asked anew at each grab, so the source rectangle follows the stream's current frame size.
    const QSize pixels = stream.frameSize();
    const QRect source = StreamRegion::sourceRect(area, place, pixels);
    // Equal sizes need no scaling, so the pixels go straight into `frame`.
    if (source.size() == area.size())
        return stream.copy(source, frame);
    if (cut.size() != source.size())
        cut = QImage(source.size(), QImage::Format_RGB32);
    if (!stream.copy(source, cut))
        return false;
    // With 1.5 frame pixels per logical one, an 800x600 region arrives as 1200x900 and is shrunk
    // back. The conversion keeps constBits() in RGB32 whatever format the scaling returns.
    frame = cut.scaled(area.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                .convertToFormat(QImage::Format_RGB32);
    return true;
}
