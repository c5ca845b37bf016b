// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScreenFrameSource.h"

#include <QX11Info>
#include <QtGlobal>

#include <cstdlib>
#include <cstring>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

namespace {

// Upper bound of one GetImage reply; large desktops are read in bands so that the server and we
// never hold two copies of a huge image at once.
constexpr int bandBytes = 8 * 1024 * 1024;

// Walks the server's screens to the one the toolkit uses; null when its number is beyond the list.
xcb_screen_t *appScreen(xcb_connection_t *connection)
{
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; screens.rem; ++i, xcb_screen_next(&screens)) {
        if (i == QX11Info::appScreen())
            return screens.data;
    }
    return nullptr;
}

// True when the root window's pixels are 32 bits with red, green and blue in the bytes that
// Format_RGB32 expects on this machine.
bool rootMatchesRgb32(xcb_connection_t *connection, xcb_screen_t *screen)
{
    const xcb_setup_t *setup = xcb_get_setup(connection);
    if (screen->root_depth != 24 && screen->root_depth != 32)
        return false;
    bool thirtyTwoBits = false;
    xcb_format_iterator_t formats = xcb_setup_pixmap_formats_iterator(setup);
    for (; formats.rem; xcb_format_next(&formats)) {
        // Depth alone does not tell the storage size: the server lists separately how many bits a
        // pixel of each depth takes, and depth 24 may be packed into 24 bits.
        if (formats.data->depth == screen->root_depth)
            thirtyTwoBits = formats.data->bits_per_pixel == 32;
    }
    const bool littleEndianHost = Q_BYTE_ORDER == Q_LITTLE_ENDIAN;
    const bool lsbServer = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
    if (!thirtyTwoBits || littleEndianHost != lsbServer)
        return false;
    xcb_depth_iterator_t depths = xcb_screen_allowed_depths_iterator(screen);
    for (; depths.rem; xcb_depth_next(&depths)) {
        xcb_visualtype_iterator_t visuals = xcb_depth_visuals_iterator(depths.data);
        for (; visuals.rem; xcb_visualtype_next(&visuals)) {
            // The channel masks belong to the root's visual, which may be listed under any depth,
            // hence the search through all of them.
            if (visuals.data->visual_id == screen->root_visual) {
                return visuals.data->red_mask == 0xff0000 && visuals.data->green_mask == 0xff00 &&
                       visuals.data->blue_mask == 0xff;
            }
        }
    }
    return false;
}

// The root window's size now. The connection setup gives the size at connect time, but a
// monitor plugged in or a mode change resizes the root while the program runs.
QSize rootSize(xcb_connection_t *connection, xcb_screen_t *screen)
{
    xcb_get_geometry_reply_t *geometry =
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, screen->root), nullptr);
    if (!geometry)
        return QSize(screen->width_in_pixels, screen->height_in_pixels);
    const QSize size(geometry->width, geometry->height);
    std::free(geometry);
    return size;
}

} // namespace

// Each early return leaves valid false, and grab() then refuses to work; valid is set only once
// the frame has memory. The choice of buffer made here holds for the object's whole life, as the
// visible part is not worked out again.
ScreenFrameSource::ScreenFrameSource(const QRect &rect, bool sharedMemory) : area(rect)
{
    if (!QX11Info::isPlatformX11() || rect.width() <= 0 || rect.height() <= 0)
        return;
    xcb_connection_t *connection = QX11Info::connection();
    if (!connection)
        return;
    xcb_screen_t *screen = appScreen(connection);
    if (!screen || !rootMatchesRgb32(connection, screen))
        return;
    root = screen->root;
    // Clips to the root window: a 300 by 200 rectangle at x = -100 on a 1920 by 1080 root leaves
    // 200 by 200 at (0, 0).
    visible = rect & QRect(QPoint(0, 0), rootSize(connection, screen));

    const std::size_t frameBytes = std::size_t(bytesPerLine()) * std::size_t(rect.height());
    const bool whole = visible == rect;
    if (sharedMemory && !visible.isEmpty()) {
        const std::size_t visibleBytes = std::size_t(visible.width()) * 4 * visible.height();
        attachSharedMemory(visibleBytes);
    }
    // The segment can be the frame itself only when the whole rectangle is visible, because the
    // server writes the visible rows tightly packed. A clipped rectangle needs a separate frame
    // with the segment as a staging area; without shared memory the heap frame is the only buffer.
    if (!usesSharedMemory() || !whole) {
        // Black where the rectangle is off the screen; the visible part is overwritten.
        composed = static_cast<uchar *>(std::calloc(frameBytes, 1));
        if (!composed) {
            detachSharedMemory();
            return;
        }
    }
    frame = usesSharedMemory() && whole ? static_cast<uchar *>(sharedBytes) : composed;
    valid = true;
}

ScreenFrameSource::~ScreenFrameSource()
{
    detachSharedMemory();
    std::free(composed);
}

// Creates a segment, attaches it here and then at the server. The fields are set only after both
// attachments succeed, so a failure leaves usesSharedMemory() false and the constructor falls back
// to a heap frame.
bool ScreenFrameSource::attachSharedMemory(std::size_t bytes)
{
    xcb_connection_t *connection = QX11Info::connection();
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(connection, &xcb_shm_id);
    if (!extension || !extension->present)
        return false;
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0)
        return false;
    void *address = shmat(id, nullptr, 0);
    if (address == reinterpret_cast<void *>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        return false;
    }
    const uint32_t seg = xcb_generate_id(connection);
    // The checked request waits until the server has handled the attach, so the removal mark below
    // cannot come before the server's own attachment.
    xcb_generic_error_t *error =
        xcb_request_check(connection, xcb_shm_attach_checked(connection, seg, uint32_t(id), 0));
    // Marked for removal now: the segment goes away with the last of the two attachments, also
    // when this process ends without detaching.
    shmctl(id, IPC_RMID, nullptr);
    if (error) {
        // A server on another machine cannot see our memory.
        std::free(error);
        shmdt(address);
        return false;
    }
    segment = seg;
    sharedBytes = address;
    sharedSize = bytes;
    return true;
}

// Ends the server's attachment and ours independently, skipping whichever is already gone. Both
// fields are cleared, so the destructor can call this again after takeFrame().
void ScreenFrameSource::detachSharedMemory()
{
    if (segment && QX11Info::connection())
        xcb_shm_detach(QX11Info::connection(), segment);
    segment = 0;
    if (sharedBytes)
        shmdt(sharedBytes);
    sharedBytes = nullptr;
}

bool ScreenFrameSource::grab()
{
    if (!valid || !frame)
        return false;
    if (frame == composed && visible != area) {
        // Whatever was painted into the frame beyond the screen's edge goes.
        std::memset(composed, 0, std::size_t(bytesPerLine()) * std::size_t(area.height()));
    }
    // A rectangle wholly off the screen counts as a successful grab of a black frame; no request
    // is sent.
    if (visible.isEmpty())
        return true;
    return usesSharedMemory() ? grabShared() : grabOverConnection();
}

bool ScreenFrameSource::grabShared()
{
    xcb_connection_t *connection = QX11Info::connection();
    xcb_generic_error_t *error = nullptr;
    // Waiting for the reply is what tells us the server has finished writing the segment; the
    // pixels must not be read earlier.
    xcb_shm_get_image_reply_t *reply = xcb_shm_get_image_reply(
        connection,
        xcb_shm_get_image(connection, root, int16_t(visible.x()), int16_t(visible.y()),
                          uint16_t(visible.width()), uint16_t(visible.height()), ~0u,
                          XCB_IMAGE_FORMAT_Z_PIXMAP, segment, 0),
        &error);
    const bool ok = reply && !error;
    std::free(reply);
    std::free(error);
    // When the frame is the segment itself, the pixels are already in place and only the result is
    // left to report.
    if (!ok || frame != composed)
        return ok;
    const int rowBytes = visible.width() * 4;
    // Byte offset of the visible part within a frame row. For a 300 pixel wide area at x = -100,
    // it is 400: source rows are 800 bytes apart, frame rows 1200.
    const int destX = (visible.x() - area.x()) * 4;
    const auto *source = static_cast<const uchar *>(sharedBytes);
    for (int row = 0; row < visible.height(); ++row) {
        uchar *line = frame + std::size_t(visible.y() - area.y() + row) * bytesPerLine() + destX;
        std::memcpy(line, source + std::size_t(row) * rowBytes, std::size_t(rowBytes));
    }
    return true;
}

bool ScreenFrameSource::grabOverConnection()
{
    xcb_connection_t *connection = QX11Info::connection();
    const int rowBytes = visible.width() * 4;
    // At 3840 pixels a row takes 15360 bytes, so a band holds 546 rows and a 2160 row screen takes
    // four bands, the last of 522 rows. At least one row is read however wide the rectangle is.
    // The division relies on grab() having returned early for an empty visible part.
    const int bandRows = qMax(1, bandBytes / rowBytes);
    const int destX = (visible.x() - area.x()) * 4;
    for (int top = visible.top(); top <= visible.bottom(); top += bandRows) {
        // QRect::bottom() is the last row inside the rectangle, so one is added to count the rows
        // left.
        const int rows = qMin(bandRows, visible.bottom() + 1 - top);
        xcb_generic_error_t *error = nullptr;
        xcb_get_image_cookie_t cookie =
            xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, root, int16_t(visible.x()),
                          int16_t(top), uint16_t(visible.width()), uint16_t(rows), ~0u);
        xcb_get_image_reply_t *reply = xcb_get_image_reply(connection, cookie, &error);
        if (error || !reply) {
            std::free(error);
            std::free(reply);
            // Bands copied before a failure stay in the frame, so after false its contents may mix
            // two grabs.
            return false;
        }
        const uint8_t *data = xcb_get_image_data(reply);
        const int length = xcb_get_image_data_length(reply);
        // Checked before copying, since the loop below reads rows times rowBytes bytes from the
        // reply.
        if (length < rowBytes * rows) {
            std::free(reply);
            return false;
        }
        for (int row = 0; row < rows; ++row) {
            uchar *line = frame + std::size_t(top - area.y() + row) * bytesPerLine() + destX;
            std::memcpy(line, data + std::size_t(row) * rowBytes, std::size_t(rowBytes));
        }
        std::free(reply);
    }
    return true;
}

// Moves the frame out and leaves this object invalid, so a second call returns an empty Memory.
// Clearing the pointer that was handed over keeps the destructor from freeing it.
ScreenFrameSource::Memory ScreenFrameSource::takeFrame()
{
    Memory memory;
    if (!valid || !frame)
        return memory;
    memory.bits = frame;
    if (frame == composed) {
        composed = nullptr;
    } else {
        memory.shared = sharedBytes;
        // The server lets go of the segment; our attachment now belongs to the caller.
        sharedBytes = nullptr;
    }
    // For a heap frame this also drops a staging segment. For a shared frame sharedBytes is
    // already null, so only the server's attachment ends.
    detachSharedMemory();
    frame = nullptr;
    valid = false;
    return memory;
}

void ScreenFrameSource::release(Memory memory)
{
    // A shared frame's bits lie inside the segment and go with it; heap bits came from calloc. An
    // empty Memory reaches free() with null, which does nothing.
    if (memory.shared)
        shmdt(memory.shared);
    else
        std::free(memory.bits);
}
