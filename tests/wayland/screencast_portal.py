#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A strict stand-in for the desktop's ScreenCast portal, for the Wayland test session.

Serves org.freedesktop.portal.ScreenCast (version 4) at /org/freedesktop/portal/desktop under its
own bus name, beside the real portal. Every call is checked against the published interface:
argument types, the options each method knows with their types and values, the Request and
Session object paths, and the order CreateSession, SelectSources, Start, OpenPipeWireRemote of one
session of one caller. A call that breaks a rule is refused with an error, and the breach is
written to the log and to standard error; the tests fail on any.

Start hands out a real PipeWire node: the one whose node.name is in DIR/node (a producer the test
runs, e.g. gst-launch-1.0 videotestsrc ! pipewiresink mode=provide), and OpenPipeWireRemote a
connection to the session's PipeWire daemon. With persist_mode the choice is kept: Start returns a
single-use restore token, and a SelectSources that brings it back skips the (imaginary) chooser.
DIR/cancel, when present, makes the next Start answer as a user who closed the chooser.

State in DIR: calls.log (one JSON object a line), ready (written once the name is owned).
"""
import argparse
import json
import os
import re
import socket
import subprocess
import sys
import uuid

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

PATH = "/org/freedesktop/portal/desktop"
IFACE = "org.freedesktop.portal.ScreenCast"
REQUEST = "org.freedesktop.portal.Request"
SESSION = "org.freedesktop.portal.Session"
PROPS = "org.freedesktop.DBus.Properties"
VERSION = 4
SOURCE_TYPES = 1  # MONITOR
CURSOR_MODES = 1 | 2  # Hidden, Embedded
TOKEN = re.compile(r"^[A-Za-z0-9_]+$")


class Breach(dbus.DBusException):
    _dbus_error_name = "org.freedesktop.portal.Error.InvalidArgument"


class StandIn:
    def __init__(self, bus, folder):
        self.bus = bus
        self.folder = folder
        self.sessions = {}  # path -> state
        self.tokens = {}  # restore token -> stream id
        self.log_file = open(os.path.join(folder, "calls.log"), "a", buffering=1)

    def log(self, **entry):
        self.log_file.write(json.dumps(entry, sort_keys=True) + "\n")

    def breach(self, method, text):
        self.log(method=method, violation=text)
        print("screencast stand-in: VIOLATION in %s: %s" % (method, text), file=sys.stderr,
              flush=True)
        raise Breach(text)

    @staticmethod
    def escaped(sender):
        return sender.lstrip(":").replace(".", "_")

    def check_options(self, method, options, allowed):
        if not isinstance(options, dbus.Dictionary) or options.signature != "sv":
            self.breach(method, "options are not a{sv}")
        for key, value in options.items():
            if key not in allowed:
                self.breach(method, "unknown option %r" % key)
            if not isinstance(value, allowed[key]):
                self.breach(method, "option %r has type %s" % (key, type(value).__name__))
        for key in ("handle_token", "session_handle_token"):
            if key in options and not TOKEN.match(options[key]):
                self.breach(method, "%s %r is no object path element" % (key, options[key]))

    def session_of(self, method, handle, sender):
        if not isinstance(handle, dbus.ObjectPath):
            self.breach(method, "session_handle is not an object path")
        state = self.sessions.get(str(handle))
        if state is None:
            self.breach(method, "unknown session %s" % handle)
        if state["sender"] != sender:
            self.breach(method, "session %s belongs to another caller" % handle)
        if state["closed"]:
            self.breach(method, "session %s is closed" % handle)
        return state

    def respond_later(self, method, sender, options, response, results):
        """Exports the Request object, and answers once the call's reply has gone."""
        token = str(options.get("handle_token", "t%d" % GLib.get_monotonic_time()))
        path = "%s/request/%s/%s" % (PATH, self.escaped(sender), token)
        request = Request(self.bus, path)

        def answer():
            self.log(response_to=method, response=response)
            request.Response(dbus.UInt32(response), dbus.Dictionary(results, signature="sv"))
            request.remove_from_connection()
            return False

        GLib.timeout_add(20, answer)
        return dbus.ObjectPath(path)

    def node_id(self):
        with open(os.path.join(self.folder, "node")) as f:
            name = f.read().strip()
        dump = json.loads(subprocess.run(["pw-dump"], capture_output=True, check=True).stdout)
        for obj in dump:
            props = (obj.get("info") or {}).get("props") or {}
            if obj.get("type", "").endswith(":Node") and props.get("node.name") == name:
                return obj["id"]
        return None


class Request(dbus.service.Object):
    def __init__(self, bus, path):
        super().__init__(bus, path)

    @dbus.service.method(REQUEST, in_signature="", out_signature="")
    def Close(self):
        self.remove_from_connection()

    @dbus.service.signal(REQUEST, signature="ua{sv}")
    def Response(self, response, results):
        pass


class Session(dbus.service.Object):
    def __init__(self, bus, path, state):
        super().__init__(bus, path)
        self.state = state

    @dbus.service.method(SESSION, in_signature="", out_signature="")
    def Close(self):
        self.state["closed"] = True
        self.state["log"](method="Session.Close", session=self.state["path"])
        self.remove_from_connection()

    @dbus.service.signal(SESSION, signature="a{sv}")
    def Closed(self, details):
        pass


class Portal(dbus.service.Object):
    def __init__(self, bus, stand_in):
        super().__init__(bus, PATH)
        self.s = stand_in

    @dbus.service.method(PROPS, in_signature="ss", out_signature="v")
    def Get(self, interface, name):
        if interface != IFACE:
            raise dbus.DBusException("no such interface", name="org.freedesktop.DBus.Error.UnknownInterface")
        values = self.GetAll(interface)
        if name not in values:
            raise dbus.DBusException("no such property", name="org.freedesktop.DBus.Error.UnknownProperty")
        return values[name]

    @dbus.service.method(PROPS, in_signature="s", out_signature="a{sv}")
    def GetAll(self, interface):
        if interface != IFACE:
            raise dbus.DBusException("no such interface", name="org.freedesktop.DBus.Error.UnknownInterface")
        return {"version": dbus.UInt32(VERSION),
                "AvailableSourceTypes": dbus.UInt32(SOURCE_TYPES),
                "AvailableCursorModes": dbus.UInt32(CURSOR_MODES)}

    @dbus.service.method(IFACE, in_signature="a{sv}", out_signature="o", sender_keyword="sender")
    def CreateSession(self, options, sender=None):
        s = self.s
        s.check_options("CreateSession", options,
                        {"handle_token": dbus.String, "session_handle_token": dbus.String})
        token = str(options.get("session_handle_token", "s" + uuid.uuid4().hex))
        path = "%s/session/%s/%s" % (PATH, s.escaped(sender), token)
        if path in s.sessions:
            s.breach("CreateSession", "session token %s used twice" % token)
        state = {"sender": sender, "path": path, "step": "created", "closed": False,
                 "log": s.log, "persist": 0, "cursor": 1}
        s.sessions[path] = state
        state["object"] = Session(s.bus, path, state)
        s.log(method="CreateSession", options=dict(options), session=path)
        return s.respond_later("CreateSession", sender, options, 0,
                               {"session_handle": dbus.String(path)})

    @dbus.service.method(IFACE, in_signature="oa{sv}", out_signature="o", sender_keyword="sender")
    def SelectSources(self, session_handle, options, sender=None):
        s = self.s
        state = s.session_of("SelectSources", session_handle, sender)
        if state["step"] != "created":
            s.breach("SelectSources", "sources selected twice, or after Start")
        s.check_options("SelectSources", options,
                        {"handle_token": dbus.String, "types": dbus.UInt32,
                         "multiple": dbus.Boolean, "cursor_mode": dbus.UInt32,
                         "restore_token": dbus.String, "persist_mode": dbus.UInt32})
        types = int(options.get("types", 1))
        if types == 0 or types & ~SOURCE_TYPES:
            s.breach("SelectSources", "types %d not among the available %d" % (types, SOURCE_TYPES))
        cursor = int(options.get("cursor_mode", 1))
        if cursor not in (1, 2, 4) or not cursor & CURSOR_MODES:
            s.breach("SelectSources", "cursor_mode %d not one of the available %d" % (cursor, CURSOR_MODES))
        persist = int(options.get("persist_mode", 0))
        if persist not in (0, 1, 2):
            s.breach("SelectSources", "persist_mode %d" % persist)
        token = options.get("restore_token")
        if token is not None:
            try:
                uuid.UUID(str(token))
            except ValueError:
                s.breach("SelectSources", "restore_token %r is not a UUID" % str(token))
        restored = token is not None and str(token) in s.tokens
        if restored:
            del s.tokens[str(token)]  # single use
        state.update(step="selected", persist=persist, cursor=cursor, restored=restored)
        s.log(method="SelectSources", options={k: (int(v) if isinstance(v, (dbus.UInt32, dbus.Boolean)) else str(v)) for k, v in options.items()},
              restored=restored)
        return s.respond_later("SelectSources", sender, options, 0, {})

    @dbus.service.method(IFACE, in_signature="osa{sv}", out_signature="o", sender_keyword="sender")
    def Start(self, session_handle, parent_window, options, sender=None):
        s = self.s
        state = s.session_of("Start", session_handle, sender)
        if state["step"] != "selected":
            s.breach("Start", "Start without SelectSources, or twice")
        if not isinstance(parent_window, dbus.String):
            s.breach("Start", "parent_window is not a string")
        if parent_window and not re.match(r"^(x11|wayland):", str(parent_window)):
            s.breach("Start", "parent_window %r is no window identifier" % str(parent_window))
        s.check_options("Start", options, {"handle_token": dbus.String})
        state["step"] = "starting"
        cancel = os.path.join(s.folder, "cancel")
        if os.path.exists(cancel):
            os.remove(cancel)
            state["closed"] = True
            s.log(method="Start", chooser="cancelled")
            return s.respond_later("Start", sender, options, 1, {})
        node = s.node_id()
        if node is None:
            s.log(method="Start", error="no node")
            return s.respond_later("Start", sender, options, 2, {})
        state["step"] = "started"
        stream = dbus.Struct((dbus.UInt32(node), dbus.Dictionary({
            "id": dbus.String("0"),
            "position": dbus.Struct((dbus.Int32(0), dbus.Int32(0)), signature="ii"),
            "size": dbus.Struct((dbus.Int32(1920), dbus.Int32(1080)), signature="ii"),
            "source_type": dbus.UInt32(1)}, signature="sv")), signature="ua{sv}")
        results = {"streams": dbus.Array([stream], signature="(ua{sv})")}
        if state["persist"]:
            token = str(uuid.uuid4())
            s.tokens[token] = "0"
            results["restore_token"] = dbus.String(token)
        s.log(method="Start", chooser="skipped" if state.get("restored") else "shown", node=node,
              restore_token=str(results.get("restore_token", "")))
        return s.respond_later("Start", sender, options, 0, results)

    @dbus.service.method(IFACE, in_signature="oa{sv}", out_signature="h", sender_keyword="sender")
    def OpenPipeWireRemote(self, session_handle, options, sender=None):
        s = self.s
        state = s.session_of("OpenPipeWireRemote", session_handle, sender)
        if state["step"] != "started":
            s.breach("OpenPipeWireRemote", "the session has not been started")
        s.check_options("OpenPipeWireRemote", options, {})
        remote = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        remote.connect(os.path.join(os.environ["XDG_RUNTIME_DIR"], "pipewire-0"))
        s.log(method="OpenPipeWireRemote", session=str(session_handle))
        fd = dbus.types.UnixFd(remote.fileno())  # a duplicate travels
        remote.close()
        return fd


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--name", required=True, help="bus name to own")
    parser.add_argument("--dir", required=True, help="state folder")
    args = parser.parse_args()
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    stand_in = StandIn(bus, args.dir)
    Portal(bus, stand_in)
    name = dbus.service.BusName(args.name, bus, do_not_queue=True)
    with open(os.path.join(args.dir, "ready"), "w") as f:
        f.write(str(name.get_name()))
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
