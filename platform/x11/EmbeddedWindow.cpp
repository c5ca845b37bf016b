// SPDX-License-Identifier: GPL-3.0-or-later
#include "EmbeddedWindow.h"

#include <QX11Info>

#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>

namespace {
// Finds where a window embedded by another client sits on the screen, using blocking XCB round
// trips. Each reply is allocated with malloc, so this pointer type releases it with free() on
// every return path. A failed request yields a null reply, which ends the lookup with a null
// rectangle.
template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> reply(T *raw)
{
    return Reply<T>(raw, &std::free);
}
} // namespace

QRect EmbeddedWindow::rootGeometry(WId window)
{
    if (!window || !QX11Info::isPlatformX11())
        return QRect();
    xcb_connection_t *connection = QX11Info::connection();
    const auto id = static_cast<xcb_window_t>(window);

    const auto tree =
        reply(xcb_query_tree_reply(connection, xcb_query_tree(connection, id), nullptr));
    if (!tree || tree->parent == tree->root || tree->parent == XCB_WINDOW_NONE)
        return QRect();
    const auto attributes = reply(xcb_get_window_attributes_reply(
        connection, xcb_get_window_attributes(connection, id), nullptr));
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
        return QRect();
    const auto geometry =
        reply(xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr));
    // The geometry's own x and y are relative to the parent, so the window's corner (0, 0) is
    // translated to the root instead.
    const auto origin = reply(xcb_translate_coordinates_reply(
        connection, xcb_translate_coordinates(connection, id, tree->root, 0, 0), nullptr));
    if (!geometry || !origin || geometry->width == 0 || geometry->height == 0)
        return QRect();
    return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
}
