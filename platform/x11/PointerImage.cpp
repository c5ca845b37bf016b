// SPDX-License-Identifier: GPL-3.0-or-later
#include "PointerImage.h"

#include <QX11Info>

#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

namespace {

// XFixes answers nothing before the client has announced the version it speaks.
bool xfixesReady(xcb_connection_t *connection)
{
    // -1 means not asked yet, 0 unusable, 1 usable. The answer is kept for the life of the
    // process, so a failed query is not repeated.
    static int ready = -1;
    if (ready < 0) {
        ready = 0;
        // This reply belongs to xcb's own cache and must not be freed, unlike the version reply
        // below.
        const xcb_query_extension_reply_t *extension =
            xcb_get_extension_data(connection, &xcb_xfixes_id);
        if (extension && extension->present) {
            xcb_xfixes_query_version_reply_t *reply = xcb_xfixes_query_version_reply(
                connection, xcb_xfixes_query_version(connection, 4, 0), nullptr);
            if (reply) {
                ready = reply->major_version >= 1 ? 1 : 0;
                std::free(reply);
            }
        }
    }
    return ready == 1;
}

} // namespace

PointerImage PointerImage::current()
{
    PointerImage pointer;
    if (!QX11Info::isPlatformX11() || !QX11Info::connection()) {
        return pointer;
    }
    xcb_connection_t *connection = QX11Info::connection();
    if (!xfixesReady(connection)) {
        return pointer;
    }
    // With no error pointer given, xcb discards a server error and returns null, so one check
    // covers both kinds of failure.
    xcb_xfixes_get_cursor_image_reply_t *reply = xcb_xfixes_get_cursor_image_reply(
        connection, xcb_xfixes_get_cursor_image(connection), nullptr);
    if (!reply) {
        return pointer;
    }
    const int pixels = reply->width * reply->height;
    // The length counts 32-bit values, not bytes: a 32 by 32 cursor needs 1024. A shorter reply is
    // not copied, which keeps the reads below inside it.
    if (pixels > 0 && xcb_xfixes_get_cursor_image_cursor_image_length(reply) >= pixels) {
        // The protocol's cursor pixels are premultiplied 32-bit ARGB values, which is exactly
        // Format_ARGB32_Premultiplied in host order.
        QImage picture(reply->width, reply->height, QImage::Format_ARGB32_Premultiplied);
        if (!picture.isNull()) {
            const uint32_t *data = xcb_xfixes_get_cursor_image_cursor_image(reply);
            for (int y = 0; y < reply->height; ++y) {
                // The source offset is in pixels because data points to 32-bit values, while the
                // size copied is in bytes: for a 24 pixel wide cursor, row 2 starts at value 48
                // and 96 bytes are copied.
                std::memcpy(picture.scanLine(y), data + y * reply->width,
                            static_cast<size_t>(reply->width) * 4);
            }
            // The three fields are set together, so a null picture, which isValid() tests, also
            // means that position and hotspot were not read.
            pointer.picture = picture;
            pointer.pos = QPoint(reply->x, reply->y);
            pointer.hot = QPoint(reply->xhot, reply->yhot);
        }
    }
    std::free(reply);
    return pointer;
}
