// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowLocator.h"

#include <QByteArray>
#include <QVector>
#include <QX11Info>

#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace {

// Asks the X server about top-level windows through blocking xcb round trips on Qt's own
// connection. Small helpers each fetch an atom, a property or an attribute and turn a failed
// request into an empty value; windowAt() and visibleFrames() walk stackingOrder() from its end
// and call frameGeometry() for the viewable windows. The helpers do not test the connection, which
// is null off X11, so a public method must check it before using them. Nothing is cached: a window
// may vanish between two requests, so each reply is tested for null, and it is released with
// free().
xcb_connection_t *connection()
{
    return QX11Info::isPlatformX11() ? QX11Info::connection() : nullptr;
}

xcb_atom_t atom(const char *name)
{
    // The 0 (only_if_exists) makes the server create a name it does not know yet, so XCB_ATOM_NONE
    // comes back only when the request itself fails.
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection(),
        xcb_intern_atom(connection(), 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    if (!reply) {
        return XCB_ATOM_NONE;
    }
    const xcb_atom_t result = reply->atom;
    std::free(reply);
    return result;
}

// The 32-bit items of a property (windows, cardinals); empty when it is missing or of another
// type.
QVector<quint32> property32(xcb_window_t window, xcb_atom_t name, xcb_atom_t type)
{
    QVector<quint32> values;
    if (name == XCB_ATOM_NONE) {
        return values;
    }
    // The length limit counts 32-bit units: 1u << 16 of them is 256 KiB, and anything beyond that
    // is cut off.
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection(), xcb_get_property(connection(), 0, window, name, type, 0, 1u << 16), nullptr);
    if (!reply) {
        return values;
    }
    if (reply->type == type && reply->format == 32) {
        // The length is in bytes, so 16 bytes give 4 items. The data lies inside the reply and has
        // to be copied out before the reply is freed.
        const int count = xcb_get_property_value_length(reply) / 4;
        const auto *data = static_cast<const quint32 *>(xcb_get_property_value(reply));
        values.reserve(count);
        for (int i = 0; i < count; ++i) {
            values.append(data[i]);
        }
    }
    std::free(reply);
    return values;
}

// The byte counterpart of property32(), for text: empty when the property is missing, has another
// type or is not made of 8-bit items. A null reply needs no branch of its own, since free()
// accepts null.
QByteArray property8(xcb_window_t window, xcb_atom_t name, xcb_atom_t type)
{
    QByteArray value;
    if (name == XCB_ATOM_NONE) {
        return value;
    }
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        connection(), xcb_get_property(connection(), 0, window, name, type, 0, 1u << 16), nullptr);
    if (reply && reply->type == type && reply->format == 8) {
        value = QByteArray(static_cast<const char *>(xcb_get_property_value(reply)),
                           xcb_get_property_value_length(reply));
    }
    std::free(reply);
    return value;
}

// Viewable means that the window and all its ancestors are mapped, so one inside an unmapped frame
// does not count. A window that has vanished gives no reply and counts as not viewable.
bool isViewable(xcb_window_t window)
{
    xcb_get_window_attributes_reply_t *reply = xcb_get_window_attributes_reply(
        connection(), xcb_get_window_attributes(connection(), window), nullptr);
    if (!reply) {
        return false;
    }
    const bool viewable = reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    return viewable;
}

} // namespace

WId WindowLocator::activeWindow()
{
    if (!connection()) {
        return 0;
    }
    const QVector<quint32> active =
        property32(QX11Info::appRootWindow(), atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
    return active.isEmpty() ? 0 : active.first();
}

QRect WindowLocator::frameGeometry(WId window)
{
    if (!connection() || window == 0) {
        return QRect();
    }
    const auto id = static_cast<xcb_window_t>(window);
    const xcb_window_t root = QX11Info::appRootWindow();
    xcb_get_geometry_reply_t *geometry =
        xcb_get_geometry_reply(connection(), xcb_get_geometry(connection(), id), nullptr);
    if (!geometry) {
        return QRect();
    }
    // X reports width and height without the border, which lies on both sides: 800 wide with a
    // border of 2 makes 804.
    const int border = geometry->border_width;
    QRect rect(geometry->x, geometry->y, geometry->width + 2 * border,
               geometry->height + 2 * border);
    std::free(geometry);

    // A reparenting window manager puts the client inside its frame, so the client's own x and y
    // are relative to that frame; the root position comes from translating its origin.
    xcb_translate_coordinates_reply_t *origin = xcb_translate_coordinates_reply(
        connection(), xcb_translate_coordinates(connection(), id, root, 0, 0), nullptr);
    if (!origin) {
        return QRect();
    }
    // The translated point is the corner inside the border, so the border is taken off again: an
    // origin at (102, 52) with a border of 2 puts the corner at (100, 50).
    rect.moveTopLeft(QPoint(origin->dst_x - border, origin->dst_y - border));
    std::free(origin);

    // left, right, top, bottom
    const QVector<quint32> extents = property32(id, atom("_NET_FRAME_EXTENTS"), XCB_ATOM_CARDINAL);
    // The property's order differs from that of adjust(), which takes left, top, right, bottom.
    // Extents 4, 4, 24, 4 move a corner at (100, 50) to (96, 26) and make the rectangle 8 wider
    // and 28 higher. Without exactly four values the rectangle stays the client's with its border.
    if (extents.size() == 4) {
        rect.adjust(-static_cast<int>(extents[0]), -static_cast<int>(extents[2]),
                    static_cast<int>(extents[1]), static_cast<int>(extents[3]));
    }
    return rect;
}

namespace {

// Top-level windows bottom to top, as both the window manager's list and the server's tree give
// them.
QVector<quint32> stackingOrder()
{
    const xcb_window_t root = QX11Info::appRootWindow();
    QVector<quint32> stacking =
        property32(root, atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW);
    // An empty list is treated like a missing one. If the tree cannot be read either, the result
    // is empty and the callers find no window.
    if (stacking.isEmpty()) {
        xcb_query_tree_reply_t *tree =
            xcb_query_tree_reply(connection(), xcb_query_tree(connection(), root), nullptr);
        if (tree) {
            const xcb_window_t *children = xcb_query_tree_children(tree);
            for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
                stacking.append(children[i]);
            }
            std::free(tree);
        }
    }
    return stacking;
}

} // namespace

WId WindowLocator::windowAt(const QPoint &rootPoint, WId exclude)
{
    if (!connection()) {
        return 0;
    }
    const QVector<quint32> stacking = stackingOrder();
    // The list runs bottom to top, so walking it backwards makes the first hit the topmost one. A
    // window that vanishes meanwhile yields a null rectangle, which contains no point and is
    // passed over.
    for (int i = stacking.size() - 1; i >= 0; --i) {
        const WId window = stacking.at(i);
        if (window == exclude || !isViewable(static_cast<xcb_window_t>(window))) {
            continue;
        }
        if (frameGeometry(window).contains(rootPoint)) {
            return window;
        }
    }
    return 0;
}

// Applies the same order and filter as windowAt(), so the first rectangle in the result that
// contains a point is the one windowAt() would have chosen. Frames that could not be read are left
// out.
QVector<QRect> WindowLocator::visibleFrames(WId exclude)
{
    QVector<QRect> frames;
    if (!connection()) {
        return frames;
    }
    const QVector<quint32> stacking = stackingOrder();
    for (int i = stacking.size() - 1; i >= 0; --i) {
        const WId window = stacking.at(i);
        if (window == exclude || !isViewable(static_cast<xcb_window_t>(window))) {
            continue;
        }
        const QRect frame = frameGeometry(window);
        if (!frame.isNull()) {
            frames.append(frame);
        }
    }
    return frames;
}

QString WindowLocator::title(WId window)
{
    if (!connection() || window == 0) {
        return QString();
    }
    const auto id = static_cast<xcb_window_t>(window);
    const QByteArray utf8 = property8(id, atom("_NET_WM_NAME"), atom("UTF8_STRING"));
    if (!utf8.isEmpty()) {
        return QString::fromUtf8(utf8);
    }
    // Reached also when _NET_WM_NAME exists but is empty. property8() insists on the type STRING,
    // which is Latin-1, so a WM_NAME stored in another type gives an empty title.
    return QString::fromLatin1(property8(id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING));
}
