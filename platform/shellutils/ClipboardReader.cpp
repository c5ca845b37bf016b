// SPDX-License-Identifier: GPL-3.0-or-later
#include "ClipboardReader.h"

#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <unistd.h>
#include <xcb/res.h>

namespace {

// Fetches clipboard data by speaking the X selection protocol directly through xcb. The
// constructor connects, interns the atoms and creates the window that receives the answers; the
// public queries test that window first. targets() and read() go through convert(), which requests
// a conversion, waits in waitFor() and collects the result with takeProperty(); read() continues
// in readIncrementally() when the owner sends chunks. All conversions share one property, so they
// must run one after another. Freed releases the malloc'ed replies on every return path.
template <typename Reply>
struct Freed
{
    Reply *reply;
    explicit Freed(Reply *r) : reply(r) {}
    ~Freed() { std::free(reply); }
    Freed(const Freed &) = delete;
    Freed &operator=(const Freed &) = delete;
    Reply *operator->() const { return reply; }
    explicit operator bool() const { return reply != nullptr; }
};

} // namespace

ClipboardReader::ClipboardReader(std::chrono::milliseconds timeout)
    : deadline(std::chrono::steady_clock::now() + timeout)
{
    int screenNumber = 0;
    connection = xcb_connect(nullptr, &screenNumber);
    // xcb_connect() returns an object even when it fails, so the destructor can disconnect in
    // every case. Each early return here leaves `window` at none, which is what isConnected()
    // tests.
    if (xcb_connection_has_error(connection)) {
        return;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // Screens are reached by stepping the iterator: for a display ending in ".1" it moves once. A
    // number beyond the last screen leaves `rem` at 0.
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    if (screens.rem == 0) {
        return;
    }
    clipboard = atom("CLIPBOARD");
    property = atom("SHELLUTILS_SELECTION");
    incr = atom("INCR");
    targetsAtom = atom("TARGETS");
    if (clipboard == XCB_ATOM_NONE || property == XCB_ATOM_NONE || incr == XCB_ATOM_NONE ||
        targetsAtom == XCB_ATOM_NONE) {
        return;
    }
    const xcb_window_t id = xcb_generate_id(connection);
    // Without this mask the server would not report property changes, and the chunks of an INCR
    // transfer would go unnoticed.
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    const xcb_void_cookie_t created = xcb_create_window_checked(
        connection, 0, id, screens.data->root, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
        XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
    // The check waits for the server's verdict, so `window` is set only once the window really
    // exists.
    xcb_generic_error_t *error = xcb_request_check(connection, created);
    if (error) {
        std::free(error);
        return;
    }
    window = id;
}

ClipboardReader::~ClipboardReader()
{
    // Closing the connection destroys the window with it.
    xcb_disconnect(connection);
}

// The 0 passed to xcb_intern_atom() has the server create a missing atom, so XCB_ATOM_NONE means
// that the request itself failed.
xcb_atom_t ClipboardReader::atom(const char *name)
{
    Freed<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name),
        nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

bool ClipboardReader::hasForeignOwner()
{
    if (!isConnected()) {
        return false;
    }
    Freed<xcb_get_selection_owner_reply_t> reply(xcb_get_selection_owner_reply(
        connection, xcb_get_selection_owner(connection, clipboard), nullptr));
    if (!reply || reply->owner == XCB_WINDOW_NONE) {
        return false;
    }
    return !ownedByThisProcess(reply->owner);
}

// Asks the server's X-Resource extension which process is behind the owner window. False also
// covers "cannot tell", in which case hasForeignOwner() counts the owner as foreign.
bool ClipboardReader::ownedByThisProcess(xcb_window_t owner)
{
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(connection, &xcb_res_id);
    if (!extension || !extension->present) {
        return false;
    }
    Freed<xcb_res_query_version_reply_t> version(
        xcb_res_query_version_reply(connection, xcb_res_query_version(connection, 1, 2), nullptr));
    // Client ids can be queried from version 1.2 of the extension on.
    if (!version || (version->server_major == 1 && version->server_minor < 2)) {
        return false;
    }
    xcb_res_client_id_spec_t spec;
    spec.client = owner;
    // Only a process on the server's own machine has a pid here, so an equal number on a remote
    // client is not mistaken for ours.
    spec.mask = XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID;
    Freed<xcb_res_query_client_ids_reply_t> ids(xcb_res_query_client_ids_reply(
        connection, xcb_res_query_client_ids(connection, 1, &spec), nullptr));
    if (!ids) {
        return false;
    }
    for (xcb_res_client_id_value_iterator_t it = xcb_res_query_client_ids_ids_iterator(ids.reply);
         it.rem > 0; xcb_res_client_id_value_next(&it)) {
        if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) &&
            xcb_res_client_id_value_value_length(it.data) == 1) {
            const uint32_t pid = xcb_res_client_id_value_value(it.data)[0];
            return pid == static_cast<uint32_t>(getpid());
        }
    }
    return false;
}

std::vector<xcb_atom_t> ClipboardReader::targets()
{
    std::vector<xcb_atom_t> result;
    std::string data;
    xcb_atom_t type = XCB_ATOM_NONE;
    // A list of targets must have type ATOM. An INCR answer fails this test too, as chunks are
    // followed only in read().
    if (!isConnected() || !convert(targetsAtom, data, type) || type != XCB_ATOM_ATOM) {
        return result;
    }
    // Each atom takes four bytes, so 12 bytes give three atoms; a trailing remainder is dropped by
    // the division.
    result.resize(data.size() / sizeof(xcb_atom_t));
    std::memcpy(result.data(), data.data(), result.size() * sizeof(xcb_atom_t));
    return result;
}

bool ClipboardReader::read(xcb_atom_t target, std::string &data)
{
    xcb_atom_t type = XCB_ATOM_NONE;
    if (!isConnected() || target == XCB_ATOM_NONE || !convert(target, data, type)) {
        return false;
    }
    // For an INCR answer `data` holds no clipboard content yet. If the transfer then fails, `data`
    // may keep the chunks received so far, so callers must go by the return value.
    if (type == incr) {
        return readIncrementally(data);
    }
    return true;
}

bool ClipboardReader::convert(xcb_atom_t target, std::string &data, xcb_atom_t &type)
{
    // The owner may refuse times other than its own; CurrentTime is what every toolkit accepts.
    xcb_convert_selection(connection, window, clipboard, target, property, XCB_CURRENT_TIME);
    xcb_flush(connection);
    for (;;) {
        xcb_generic_event_t *event = waitFor(XCB_SELECTION_NOTIFY);
        if (!event) {
            return false;
        }
        const auto *notify = reinterpret_cast<xcb_selection_notify_event_t *>(event);
        // An answer to an earlier request that ran out of time may still arrive; comparing the
        // target skips it when it was for another form. The fields are copied out because the
        // event is freed before they are used.
        const bool ours = notify->selection == clipboard && notify->target == target;
        const bool refused = notify->property == XCB_ATOM_NONE;
        std::free(event);
        if (!ours) {
            continue;
        }
        return !refused && takeProperty(data, type);
    }
}

bool ClipboardReader::takeProperty(std::string &data, xcb_atom_t &type)
{
    // The request counts in units of four bytes: 8388608 bytes are 2097152 units. The server
    // deletes the property only when this read reaches its end, that is, when `bytes_after` is 0.
    const uint32_t longs = static_cast<uint32_t>(maxBytes / 4);
    Freed<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, longs),
        nullptr));
    if (!reply || reply->type == XCB_ATOM_NONE) {
        return false;
    }
    if (reply->bytes_after > 0) {
        // Too large; the property stays behind on a window that is about to go away.
        return false;
    }
    type = reply->type;
    const int length = xcb_get_property_value_length(reply.reply);
    data.assign(static_cast<const char *>(xcb_get_property_value(reply.reply)),
                static_cast<std::size_t>(length));
    return true;
}

bool ClipboardReader::readIncrementally(std::string &data)
{
    // Deleting the INCR property (done when it was read) asks the owner for the first chunk; each
    // chunk is announced by a new value of the property and fetched by deleting it again, until
    // an empty chunk ends the transfer.
    data.clear();
    for (;;) {
        // The notice for the INCR property itself was discarded while convert() waited for the
        // SelectionNotify, so the next new value is a chunk. takeProperty() deletes each one,
        // which asks the owner for the next.
        xcb_generic_event_t *event = waitFor(XCB_PROPERTY_NOTIFY);
        if (!event) {
            return false;
        }
        std::free(event);
        std::string chunk;
        xcb_atom_t type = XCB_ATOM_NONE;
        if (!takeProperty(chunk, type)) {
            return false;
        }
        // An empty property still has a type, so takeProperty() succeeds on it and the end of the
        // transfer differs from a missing property.
        if (chunk.empty()) {
            return true;
        }
        // Each chunk is within maxBytes by itself; this bounds their sum. A total of exactly
        // maxBytes is accepted.
        if (data.size() + chunk.size() > maxBytes) {
            return false;
        }
        data += chunk;
    }
}

// Events that do not match are freed and lost, so only one kind of answer can be awaited at a
// time.
xcb_generic_event_t *ClipboardReader::waitFor(uint8_t responseType)
{
    for (;;) {
        // The queue is emptied before poll(), because events that xcb has already read no longer
        // make the socket readable.
        while (xcb_generic_event_t *event = xcb_poll_for_event(connection)) {
            // The top bit marks events sent by another client, as SelectionNotify is; masking it
            // turns 159 into 31.
            const uint8_t kind = event->response_type & 0x7f;
            if (kind == responseType && kind == XCB_SELECTION_NOTIFY &&
                reinterpret_cast<xcb_selection_notify_event_t *>(event)->requestor == window) {
                return event;
            }
            if (kind == responseType && kind == XCB_PROPERTY_NOTIFY) {
                const auto *notify = reinterpret_cast<xcb_property_notify_event_t *>(event);
                // Our own deletions are reported as well, with another state, and must not pass
                // for a new chunk.
                if (notify->window == window && notify->atom == property &&
                    notify->state == XCB_PROPERTY_NEW_VALUE) {
                    return event;
                }
            }
            std::free(event);
        }
        if (xcb_connection_has_error(connection)) {
            return nullptr;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return nullptr;
        }
        pollfd descriptor{xcb_get_file_descriptor(connection), POLLIN, 0};
        // The cast cut off the fraction of a millisecond; adding one avoids waking just before the
        // deadline and polling again.
        poll(&descriptor, 1, static_cast<int>(left.count()) + 1);
    }
}
