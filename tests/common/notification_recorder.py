#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A desktop notification service for tests: records what it is asked to show.

    notification_recorder.py RECORD_FILE [--capabilities body,body-markup,actions]
                             [--capabilities-delay-ms N] [--refuse-capabilities]
                             [--notify-delay-ms N] [--refuse-notify]

Owns org.freedesktop.Notifications on the session bus and writes one JSON object per Notify
call to RECORD_FILE (a line each, flushed at once, as the call arrives). GetCapabilities and
Notify may answer after N milliseconds (answering other calls meanwhile), or with an error.
Prints "ready" on standard output once the
name is owned. Commands on standard input, one a line:

    click ID [ACTION]   emits ActionInvoked(ID, ACTION or "default")
    close ID [REASON]   emits NotificationClosed(ID, REASON or 2) and forgets ID

Standard input reaching its end stops the service, so it never outlives the test that ran it.
"""
import argparse
import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.Notifications"
PATH = "/org/freedesktop/Notifications"
INTERFACE = "org.freedesktop.Notifications"


def answer_later(delay_ms, reply, answer):
    """Answers at once, or after delay_ms while the main loop keeps answering other calls."""
    if delay_ms <= 0:
        reply(answer)
        return

    def late():
        reply(answer)
        return False

    GLib.timeout_add(delay_ms, late)


class Recorder(dbus.service.Object):
    def __init__(self, bus, record, capabilities, args):
        super().__init__(bus, PATH)
        self.record = record
        self.capabilities = capabilities
        self.delay_ms = args.capabilities_delay_ms
        self.refuse = args.refuse_capabilities
        self.notify_delay_ms = args.notify_delay_ms
        self.refuse_notify = args.refuse_notify
        self.next_id = 1
        self.shown = set()

    @dbus.service.method(INTERFACE, in_signature="", out_signature="as",
                         async_callbacks=("reply", "error"))
    def GetCapabilities(self, reply, error):
        if self.refuse:
            error(dbus.exceptions.DBusException("capabilities are not told",
                                                name="org.freedesktop.DBus.Error.Failed"))
            return
        answer_later(self.delay_ms, reply, dbus.Array(self.capabilities, signature="s"))

    @dbus.service.method(INTERFACE, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("notification-recorder", "snapvale-tests", "1.0", "1.2")

    @dbus.service.method(INTERFACE, in_signature="susssasa{sv}i", out_signature="u",
                         async_callbacks=("reply", "error"))
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints,
               expire_timeout, reply, error):
        if replaces_id and replaces_id in self.shown:
            notification_id = int(replaces_id)
        else:
            notification_id = self.next_id
            self.next_id += 1
        self.shown.add(notification_id)
        entry = {
            "id": notification_id,
            "app_name": str(app_name),
            "replaces_id": int(replaces_id),
            "app_icon": str(app_icon),
            "summary": str(summary),
            "body": str(body),
            "actions": [str(a) for a in actions],
            "hints": sorted(str(k) for k in hints.keys()),
            "has_image": False,
            "timeout": int(expire_timeout),
        }
        image = hints.get("image-data")
        if image is not None:
            width, height, stride, alpha, bits, channels, data = image
            data = bytes(data)
            entry["has_image"] = True
            entry["image"] = {
                "width": int(width), "height": int(height), "rowstride": int(stride),
                "has_alpha": bool(alpha), "bits_per_sample": int(bits),
                "channels": int(channels), "bytes": len(data),
                "first_pixel": list(data[:int(channels)]),
            }
        self.record.write(json.dumps(entry) + "\n")
        self.record.flush()
        if self.refuse_notify:
            self.shown.discard(notification_id)
            error(dbus.exceptions.DBusException("notice not shown",
                                                name="org.freedesktop.DBus.Error.Failed"))
            return
        answer_later(self.notify_delay_ms, reply, dbus.UInt32(notification_id))

    @dbus.service.method(INTERFACE, in_signature="u", out_signature="")
    def CloseNotification(self, notification_id):
        if notification_id in self.shown:
            self.shown.discard(notification_id)
            self.NotificationClosed(notification_id, 3)

    @dbus.service.signal(INTERFACE, signature="us")
    def ActionInvoked(self, notification_id, action_key):
        pass

    @dbus.service.signal(INTERFACE, signature="uu")
    def NotificationClosed(self, notification_id, reason):
        pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("record")
    parser.add_argument("--capabilities", default="body,body-markup,actions")
    parser.add_argument("--capabilities-delay-ms", type=int, default=0)
    parser.add_argument("--refuse-capabilities", action="store_true")
    parser.add_argument("--notify-delay-ms", type=int, default=0)
    parser.add_argument("--refuse-notify", action="store_true")
    args = parser.parse_args()

    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    record = open(args.record, "a", encoding="utf-8")
    recorder = Recorder(bus, record, [c for c in args.capabilities.split(",") if c], args)
    reply = bus.request_name(NAME, dbus.bus.NAME_FLAG_DO_NOT_QUEUE)
    if reply != dbus.bus.REQUEST_NAME_REPLY_PRIMARY_OWNER:
        print("notification_recorder: the name is taken", file=sys.stderr)
        return 1

    loop = GLib.MainLoop()

    def on_input(source, condition):
        line = sys.stdin.readline()
        if not line:
            loop.quit()
            return False
        words = line.split()
        if len(words) >= 2 and words[0] == "click":
            recorder.ActionInvoked(dbus.UInt32(int(words[1])),
                                   words[2] if len(words) > 2 else "default")
        elif len(words) >= 2 and words[0] == "close":
            notification_id = int(words[1])
            recorder.shown.discard(notification_id)
            recorder.NotificationClosed(dbus.UInt32(notification_id),
                                        dbus.UInt32(int(words[2]) if len(words) > 2 else 2))
        # Tells the driving test that the signal has gone out.
        print("done " + line.strip(), flush=True)
        return True

    GLib.io_add_watch(sys.stdin.fileno(), GLib.IO_IN | GLib.IO_HUP, on_input)
    print("ready", flush=True)
    loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
