// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScreenSource.h"

#include <QX11Info>
#include <QtGlobal>

#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace {

// Upper bound of one GetImage reply; large desktops are read in bands so that the server and we
// never hold two copies of a huge image at once.
constexpr int bandBytes = 8 * 1024 * 1024;

// True when the root window's pixels are 32 bits with red, green and blue in the bytes that
// Format_RGB32 expects on this machine.
bool rootMatchesRgb32(xcb_connection_t *connection, xcb_screen_t *screen)
{
    const xcb_setup_t *setup = xcb_get_setup(connection);
    if (screen->root_depth != 24 && screen->root_depth != 32) {
        return false;
    }
    bool thirtyTwoBits = false;
    xcb_format_iterator_t formats = xcb_setup_pixmap_formats_iterator(setup);
    for (; formats.rem; xcb_format_next(&formats)) {
        if (formats.data->depth == screen->root_depth) {
            thirtyTwoBits = formats.data->bits_per_pixel == 32;
        }
    }
    const bool littleEndianHost = Q_BYTE_ORDER == Q_LITTLE_ENDIAN;
    const bool lsbServer = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    if (!thirtyTwoBits || littleEndianHost != lsbServer) {
        return false;
    }
    xcb_depth_iterator_t depths = xcb_screen_allowed_depths_iterator(screen);
    for (; depths.rem; xcb_depth_next(&depths)) {
        xcb_visualtype_iterator_t visuals = xcb_depth_visuals_iterator(depths.data);
        for (; visuals.rem; xcb_visualtype_next(&visuals)) {
            if (visuals.data->visual_id == screen->root_visual) {
                return visuals.data->red_mask == 0xff0000 && visuals.data->green_mask == 0xff00 &&
                       visuals.data->blue_mask == 0xff;
            }
        }
    }
    return false;
}

} // namespace

bool ScreenSource::isAvailable()
{
    return QX11Info::isPlatformX11() && QX11Info::connection() != nullptr;
}

QImage ScreenSource::grab(const QRect &rect)
{
    if (!isAvailable() || rect.width() <= 0 || rect.height() <= 0) {
        return QImage();
    }
    xcb_connection_t *connection = QX11Info::connection();
    xcb_screen_t *screen = nullptr;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; screens.rem; ++i, xcb_screen_next(&screens)) {
        if (i == QX11Info::appScreen()) {
            screen = screens.data;
        }
    }
    if (!screen || !rootMatchesRgb32(connection, screen)) {
        return QImage();
    }

    QImage image(rect.size(), QImage::Format_RGB32);
    if (image.isNull()) {
        return QImage();
    }
    image.fill(Qt::black);

    const QRect visible = rect & QRect(0, 0, screen->width_in_pixels, screen->height_in_pixels);
    if (visible.isEmpty()) {
        return image;
    }
    const int rowBytes = visible.width() * 4;
    const int bandRows = qMax(1, bandBytes / rowBytes);
    for (int top = visible.top(); top <= visible.bottom(); top += bandRows) {
        const int rows = qMin(bandRows, visible.bottom() + 1 - top);
        xcb_generic_error_t *error = nullptr;
        xcb_get_image_cookie_t cookie =
            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root,
                          static_cast<int16_t>(visible.x()), static_cast<int16_t>(top),
                          static_cast<uint16_t>(visible.width()), static_cast<uint16_t>(rows), ~0u);
        xcb_get_image_reply_t *reply = xcb_get_image_reply(connection, cookie, &error);
        if (error || !reply) {
            std::free(error);
            std::free(reply);
            return QImage();
        }
        const uint8_t *data = xcb_get_image_data(reply);
        const int length = xcb_get_image_data_length(reply);
        if (length < rowBytes * rows) {
            std::free(reply);
            return QImage();
        }
        const int destX = visible.x() - rect.x();
        for (int row = 0; row < rows; ++row) {
            uchar *line = image.scanLine(top - rect.y() + row) + destX * 4;
            std::memcpy(line, data + row * rowBytes, static_cast<size_t>(rowBytes));
        }
        std::free(reply);
    }
    // The server leaves the padding byte undefined; RGB32 wants it opaque.
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            line[x] |= 0xff000000u;
        }
    }
    return image;
}

void ScreenSource::flush()
{
    if (isAvailable()) {
        xcb_flush(QX11Info::connection());
    }
}
