// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <string>
#include <vector>
#include <xcb/xcb.h>

// Asks the owner of the CLIPBOARD selection for its data, over an X connection and a hidden
// window of its own, so it works from any thread of any process without an event loop.
//
// Every wait ends at one deadline counted from construction: an owner that never answers (a hung
// program, or the calling process itself, which cannot answer while this call blocks its thread)
// makes the calls fail instead of blocking. Data is read whole, INCR transfers included, up to
// maxBytes.
class ClipboardReader
{
public:
    static constexpr std::size_t maxBytes = 8u << 20;

    explicit ClipboardReader(std::chrono::milliseconds timeout);
    ~ClipboardReader();
    ClipboardReader(const ClipboardReader &) = delete;
    ClipboardReader &operator=(const ClipboardReader &) = delete;

    // Connected to the X server that DISPLAY names.
    bool isConnected() const { return window != XCB_WINDOW_NONE; }

    // Some client owns the clipboard, and (as far as the server can tell) it is not this process.
    bool hasForeignOwner();

    // The atom of `name`, XCB_ATOM_NONE on failure.
    xcb_atom_t atom(const char *name);

    // The targets the owner offers; empty when it refuses or does not answer in time.
    std::vector<xcb_atom_t> targets();

    // The owner's data in the form `target`; false when it refuses, does not answer in time, or
    // sends more than maxBytes.
    bool read(xcb_atom_t target, std::string &data);

private:
    // Converts the selection to `target` into our property and reads it; `type` gets its type.
    bool convert(xcb_atom_t target, std::string &data, xcb_atom_t &type);
    // Reads and deletes our property; false when it is missing or too large.
    bool takeProperty(std::string &data, xcb_atom_t &type);
    bool readIncrementally(std::string &data);
    // The next event with `responseType` on our window (for PropertyNotify: a new value of our
    // property); null at the deadline. The caller frees it.
    xcb_generic_event_t *waitFor(uint8_t responseType);
    bool ownedByThisProcess(xcb_window_t owner);

    xcb_connection_t *connection = nullptr;
    xcb_window_t window = XCB_WINDOW_NONE;
    xcb_atom_t clipboard = XCB_ATOM_NONE;
    xcb_atom_t property = XCB_ATOM_NONE;
    xcb_atom_t incr = XCB_ATOM_NONE;
    xcb_atom_t targetsAtom = XCB_ATOM_NONE;
    std::chrono::steady_clock::time_point deadline;
};
