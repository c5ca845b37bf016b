#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a command inside a private headless KDE Plasma compositor: kwin_wayland --virtual (one
# output of 1280x800, no input devices), a session bus of its own and xdg-desktop-portal, whose
# KDE backend the bus starts on demand. KWin itself holds the global shortcuts (kglobalaccel) that
# the GlobalShortcuts portal binds. Everything it started is stopped when the command ends; the
# command's exit code is returned.
#
# The command sees WAYLAND_DISPLAY, DBUS_SESSION_BUS_ADDRESS, a private XDG_RUNTIME_DIR (0700),
# HOME, TMPDIR and the XDG folders, XDG_SESSION_TYPE=wayland and XDG_CURRENT_DESKTOP=KDE.
#   SNAPVALE_KWIN_KEEP=1   leave the session's folder (logs) behind
set -euo pipefail

[ $# -gt 0 ] || { echo "usage: with-kwin.sh COMMAND [ARGUMENT]..." >&2; exit 2; }
for tool in kwin_wayland dbus-daemon gdbus busctl; do
    command -v "$tool" >/dev/null || {
        echo "with-kwin: $tool is missing (bash scripts/setup.sh installs it)" >&2
        exit 1
    }
done
portal=/usr/libexec/xdg-desktop-portal
[ -x "$portal" ] || { echo "with-kwin: $portal is missing" >&2; exit 1; }

base=$(mktemp -d "${TMPDIR:-/tmp}/snapvale-kwin-XXXXXX")
mkdir -m 0700 "$base/runtime" "$base/home" "$base/tmp"
export XDG_RUNTIME_DIR=$base/runtime HOME=$base/home TMPDIR=$base/tmp
export XDG_CONFIG_HOME=$base/home/.config XDG_DATA_HOME=$base/home/.local/share
export XDG_CACHE_HOME=$base/home/.cache
export XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=KDE XDG_SESSION_DESKTOP=KDE
export KDE_FULL_SESSION=true KDE_SESSION_VERSION=5
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS XAUTHORITY QT_QPA_PLATFORM
# Every process of this session carries this mark, also the ones the bus starts on demand.
export SNAPVALE_KWIN_SESSION=$base

pids=()
cleanup() {
    set +e
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[$i]}" 2>/dev/null; done
    local me=$$ uid
    uid=$(id -u)
    for dir in /proc/[0-9]*; do
        local pid=${dir#/proc/}
        [ "$pid" = "$me" ] && continue
        [ "$(stat -c %u "$dir" 2>/dev/null)" = "$uid" ] || continue
        if { tr '\0' '\n' <"$dir/environ"; } 2>/dev/null |
            grep -qxF "SNAPVALE_KWIN_SESSION=$base"; then
            kill "$pid" 2>/dev/null
        fi
    done
    wait 2>/dev/null
    if [ -z "${SNAPVALE_KWIN_KEEP:-}" ]; then
        rm -rf "$base"
    else
        echo "with-kwin: session folder kept in $base" >&2
    fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

waitFor() { # tries, then a command that must succeed
    local tries=$1
    shift
    for _ in $(seq "$tries"); do
        "$@" >/dev/null 2>&1 && return 0
        sleep 0.1
    done
    return 1
}

export DBUS_SESSION_BUS_ADDRESS=unix:path=$XDG_RUNTIME_DIR/bus
dbus-daemon --session --nofork --nopidfile --address="$DBUS_SESSION_BUS_ADDRESS" \
    >"$base/dbus.log" 2>&1 &
pids+=($!)
waitFor 100 test -S "$XDG_RUNTIME_DIR/bus" ||
    { echo "with-kwin: the session bus did not start" >&2; exit 1; }

# Debian installs kwin_wayland with a file capability (CAP_SYS_RESOURCE, for its scheduling);
# where the bounding set lacks it, as in containers, the kernel refuses to run the file at all.
# A copy carries no capability and runs the same; its name must stay kwin_wayland, or KWin does
# not take its own platform plugin.
mkdir "$base/bin"
cp "$(command -v kwin_wayland)" "$base/bin/kwin_wayland"
"$base/bin/kwin_wayland" --virtual --no-lockscreen --socket wayland-snapvale \
    --width 1280 --height 800 >"$base/kwin.log" 2>&1 &
pids+=($!)
waitFor 300 test -S "$XDG_RUNTIME_DIR/wayland-snapvale" ||
    { echo "with-kwin: kwin_wayland did not start" >&2; cat "$base/kwin.log" >&2; exit 1; }
export WAYLAND_DISPLAY=wayland-snapvale
waitFor 200 busctl --user status org.kde.kglobalaccel ||
    { echo "with-kwin: no global shortcuts from KWin (see $base/kwin.log)" >&2; exit 1; }

dbus-update-activation-environment WAYLAND_DISPLAY XDG_CURRENT_DESKTOP XDG_SESSION_TYPE \
    XDG_SESSION_DESKTOP XDG_RUNTIME_DIR HOME TMPDIR XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME \
    KDE_FULL_SESSION KDE_SESSION_VERSION SNAPVALE_KWIN_SESSION >/dev/null 2>&1 || true

"$portal" >"$base/xdg-desktop-portal.log" 2>&1 &
pids+=($!)
shortcutsPortal() {
    gdbus call --session --dest org.freedesktop.portal.Desktop \
        --object-path /org/freedesktop/portal/desktop \
        --method org.freedesktop.DBus.Properties.Get org.freedesktop.portal.GlobalShortcuts version
}
waitFor 200 shortcutsPortal ||
    echo "with-kwin: the GlobalShortcuts portal is not there (see $base/*.log)" >&2

set +e
"$@"
rc=$?
set -e
exit $rc
