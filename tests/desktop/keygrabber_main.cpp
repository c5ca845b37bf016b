// SPDX-License-Identifier: GPL-3.0-or-later
// Another X client that holds a hotkey: it grabs one key combination on the root window and
// reports on standard output.
//
//   keygrabber KEYSYM MODIFIERS     (numbers; 0x prefix for hex)
//
// Prints "grabbed" or "refused" (then exits with 1), afterwards "pressed" for every press of the
// combination it receives. Ends when its standard input closes.
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

void say(const char *word)
{
    std::printf("%s\n", word);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: keygrabber KEYSYM MODIFIERS\n");
        return 2;
    }
    const auto keysym = static_cast<xcb_keysym_t>(std::strtoul(argv[1], nullptr, 0));
    const auto modifiers = static_cast<uint16_t>(std::strtoul(argv[2], nullptr, 0));

    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "keygrabber: no X server\n");
        return 2;
    }
    const xcb_setup_t *setup = xcb_get_setup(c);
    const xcb_window_t root = xcb_setup_roots_iterator(setup).data->root;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t *mapping = xcb_get_keyboard_mapping_reply(
        c, xcb_get_keyboard_mapping(c, setup->min_keycode, static_cast<uint8_t>(count)), nullptr);
    xcb_keycode_t keycode = 0;
    if (mapping) {
        const xcb_keysym_t *keysyms = xcb_get_keyboard_mapping_keysyms(mapping);
        for (int i = 0; i < count && keycode == 0; ++i) {
            if (keysyms[i * mapping->keysyms_per_keycode] == keysym) {
                keycode = static_cast<xcb_keycode_t>(setup->min_keycode + i);
            }
        }
        std::free(mapping);
    }
    if (keycode == 0) {
        std::fprintf(stderr, "keygrabber: no key for keysym 0x%x\n", keysym);
        return 2;
    }

    xcb_generic_error_t *error =
        xcb_request_check(c, xcb_grab_key_checked(c, 0, root, modifiers, keycode,
                                                  XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    if (error) {
        std::free(error);
        say("refused");
        xcb_disconnect(c);
        return 1;
    }
    say("grabbed");

    pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    for (;;) {
        while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
            if ((event->response_type & 0x7f) == XCB_KEY_PRESS) {
                say("pressed");
            }
            std::free(event);
        }
        if (xcb_connection_has_error(c)) {
            return 2;
        }
        if (poll(fds, 2, -1) < 0) {
            continue;
        }
        if (fds[1].revents) {
            char buffer[64];
            if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
                break;
            }
        }
    }
    xcb_disconnect(c);
    return 0;
}
