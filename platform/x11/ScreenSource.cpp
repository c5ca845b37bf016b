// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScreenSource.h"

#include "ScreenFrameSource.h"

#include <QX11Info>
#include <xcb/xcb.h>

bool ScreenSource::isAvailable()
{
    return QX11Info::isPlatformX11() && QX11Info::connection() != nullptr;
}

QImage ScreenSource::grab(const QRect &rect)
{
    if (!isAvailable() || rect.width() <= 0 || rect.height() <= 0)
        return QImage();
    ScreenFrameSource source(rect);
    if (!source.isValid() || !source.grab())
        return QImage();

    // The image takes over the frame's memory: no copy beyond the server's own.
    const ScreenFrameSource::Memory memory = source.takeFrame();
    auto *held = new ScreenFrameSource::Memory(memory);
    QImage image(
        memory.bits, rect.width(), rect.height(), rect.width() * 4, QImage::Format_RGB32,
        [](void *info) {
            auto *frame = static_cast<ScreenFrameSource::Memory *>(info);
            ScreenFrameSource::release(*frame);
            delete frame;
        },
        held);
    // The server leaves the padding byte undefined; RGB32 wants it opaque.
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] |= 0xff000000u;
    }
    return image;
}

void ScreenSource::flush()
{
    if (isAvailable()) {
        xcb_flush(QX11Info::connection());
    }
}
