#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a command inside a private desktop: a fresh Xvfb on a free display number, the openbox
# window manager (for the EWMH properties), a tray host and a private D-Bus session bus.
# Everything it started is stopped when the command ends; the command's exit code is returned.
#   SNAPVALE_SCREEN   geometry of the screen (default 1920x1080x24)
set -euo pipefail

screen=${SNAPVALE_SCREEN:-1920x1080x24}

pids=()
work=$(mktemp -d)
cleanup() {
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[$i]}" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# The X server picks a free display number itself and writes it back (-displayfd): looking for
# a free number first and starting the server on it afterwards lets two runs started together
# pick the same number, and the one whose server failed to start would then run its tests on
# the other's screen, keyboard and clipboard.
# -noreset: by default the server starts over whenever its last client leaves (here: after each
# probe below), recompiling its keymap while new clients knock; a window manager connecting in
# that moment failed and the tests ran without one.
Xvfb -displayfd 3 -noreset -screen 0 "$screen" -nolisten tcp -ac +extension XFIXES \
    +extension RANDR 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
pids+=($xvfb)
for _ in $(seq 300); do
    [ -s "$work/display" ] && break
    kill -0 "$xvfb" 2>/dev/null || break
    sleep 0.1
done
n=$(head -n1 "$work/display" 2>/dev/null || true)
[ -n "$n" ] || { echo "with-display: Xvfb did not start" >&2; exit 1; }
display=":$n"
export DISPLAY=$display
for _ in $(seq 100); do
    xdpyinfo >/dev/null 2>&1 && break
    sleep 0.1
done
xdpyinfo >/dev/null 2>&1 || { echo "with-display: Xvfb did not start on $display" >&2; exit 1; }

# A loaded machine can take seconds to bring these up; tests started before them would find no
# window manager (no focus changes, no frames) or no tray. One that did not come up is started
# again; without them the run stops here rather than failing tests one by one.
wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
for attempt in 1 2 3; do
    openbox --sm-disable >/dev/null 2>&1 &
    wm=$!
    for _ in $(seq 300); do
        wm_running && break
        kill -0 "$wm" 2>/dev/null || break
        sleep 0.1
    done
    if wm_running && kill -0 "$wm" 2>/dev/null; then
        pids+=($wm)
        break
    fi
    kill "$wm" 2>/dev/null || true
done
wm_running || { echo "with-display: the window manager did not start on $display" >&2; exit 1; }

if [ "${SNAPVALE_NO_TRAY:-}" = "" ] && command -v trayer >/dev/null; then
    # Its panel shows once the tray is set up; icons asking to dock before that may go unseen.
    tray_running() { xdotool search --onlyvisible --class trayer >/dev/null 2>&1; }
    for attempt in 1 2 3; do
        trayer --edge top --align right --widthtype pixel --width 120 --height 24 \
            --SetDockType true >/dev/null 2>&1 &
        tray=$!
        for _ in $(seq 300); do
            tray_running && break
            kill -0 "$tray" 2>/dev/null || break
            sleep 0.1
        done
        if tray_running && kill -0 "$tray" 2>/dev/null; then
            pids+=($tray)
            break
        fi
        kill "$tray" 2>/dev/null || true
    done
    tray_running || { echo "with-display: the tray host did not start on $display" >&2; exit 1; }
fi

set +e
dbus-run-session -- "$@"
rc=$?
set -e
exit $rc
