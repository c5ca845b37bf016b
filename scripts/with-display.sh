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
# For benchmarks that count the X server's CPU time.
export SNAPVALE_X_SERVER_PID=$xvfb
for _ in $(seq 100); do
    xdpyinfo >/dev/null 2>&1 && break
    sleep 0.1
done
xdpyinfo >/dev/null 2>&1 || { echo "with-display: Xvfb did not start on $display" >&2; exit 1; }

# A loaded machine can take seconds to bring these up; tests started before them would find no
# window manager (no focus changes, no frames) or no tray. One that did not come up is started
# again; without them the run stops here rather than failing tests one by one.
#   start_part CHECK COMMAND...: starts COMMAND until CHECK holds while it runs (three tries)
start_part() {
    local check=$1
    shift
    for _ in 1 2 3; do
        "$@" >/dev/null 2>&1 &
        local pid=$!
        for _ in $(seq 300); do
            $check && break
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.1
        done
        if $check && kill -0 "$pid" 2>/dev/null; then
            pids+=("$pid")
            return 0
        fi
        kill "$pid" 2>/dev/null || true
    done
    return 1
}
wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
# The tray's panel shows once it is set up; icons asking to dock before that may go unseen.
tray_running() { xdotool search --onlyvisible --class trayer >/dev/null 2>&1; }

start_part wm_running openbox --sm-disable ||
    { echo "with-display: the window manager did not start on $display" >&2; exit 1; }
if [ "${SNAPVALE_NO_TRAY:-}" = "" ] && command -v trayer >/dev/null; then
    start_part tray_running trayer --edge top --align right --widthtype pixel --width 120 \
        --height 24 --SetDockType true ||
        { echo "with-display: the tray host did not start on $display" >&2; exit 1; }
fi

set +e
dbus-run-session -- "$@"
rc=$?
set -e
exit $rc
