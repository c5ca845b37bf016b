#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a command inside a private Wayland session: a headless sway compositor (one output
# HEADLESS-1 of 1920x1080, XWayland, a bar with a StatusNotifierItem tray), a private session
# bus, PipeWire and the desktop portals (xdg-desktop-portal with its -wlr and -gtk backends), the way a
# sway desktop runs them. Everything it started is stopped when the command ends; the command's
# exit code is returned.
#
# sway refuses to run as root, so as root the session and the command run as an ordinary user
# made for it (SNAPVALE_WAYLAND_USER, default "snapvale-wayland"), created on first use. That user
# must be able to read the command and the folder it runs in.
#
# The command sees WAYLAND_DISPLAY, DISPLAY (XWayland), SWAYSOCK, DBUS_SESSION_BUS_ADDRESS, a
# private XDG_RUNTIME_DIR (0700), HOME and TMPDIR, XDG_SESSION_TYPE=wayland and
# XDG_CURRENT_DESKTOP=sway.
#   SNAPVALE_WAYLAND_KEEP=1   leave the session's folder (logs, sway config) behind
set -euo pipefail

self=$(readlink -f "$0")

if [ "${1:-}" != "--in-session" ] && [ "$(id -u)" = 0 ]; then
    user=${SNAPVALE_WAYLAND_USER:-snapvale-wayland}
    if ! id -u "$user" >/dev/null 2>&1; then
        # Two runs may race to create it; the loser finds it made.
        useradd --system --create-home --home-dir "/var/lib/$user" --shell /bin/bash \
            --user-group "$user" 2>/dev/null || id -u "$user" >/dev/null
    fi
    # The user reads the checkout (scripts, test data) and the build tree the command runs in
    # (whose test keys are private to root). Where the user cannot, that user alone is let in
    # with ACLs: the folders above may be entered, the trees read. Nothing else is touched.
    checkout=$(cd "$(dirname "$self")/.." && pwd)
    trees=("$checkout")
    [ -f "$PWD/CMakeCache.txt" ] && trees+=("$PWD")
    unreadable() {
        ! runuser -u "$user" -- test -x "$1" ||
            runuser -u "$user" -- find "$1" -xdev \( ! -readable -o -type d ! -executable \) \
                -print -quit 2>/dev/null | grep -q .
    }
    for tree in "${trees[@]}"; do
        unreadable "$tree" || continue
        command -v setfacl >/dev/null || break
        dir=$tree
        while [ "$dir" != / ]; do
            dir=$(dirname "$dir")
            runuser -u "$user" -- test -x "$dir" || setfacl -m "u:$user:--x" "$dir"
        done
        setfacl -R -m "u:$user:rX" "$tree"
    done
    for tree in "${trees[@]}"; do
        if unreadable "$tree"; then
            echo "with-wayland: user $user cannot read all of $tree;" \
                "make it readable by others (chmod -R o+rX), or install acl" >&2
            exit 1
        fi
    done
    if ! runuser -u "$user" -- test -x "$PWD"; then
        echo "with-wayland: user $user cannot enter $PWD; run it from another folder" >&2
        exit 1
    fi
    # The caller's display, bus and per-user folders belong to root's session, not to this one.
    exec runuser -u "$user" -- env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS \
        -u XDG_RUNTIME_DIR -u XAUTHORITY -u SWAYSOCK -u TMPDIR -u XDG_CONFIG_HOME \
        -u XDG_DATA_HOME -u XDG_CACHE_HOME \
        bash "$self" --in-session "$@"
fi
[ "${1:-}" = "--in-session" ] && shift
[ $# -gt 0 ] || { echo "usage: with-wayland.sh COMMAND [ARGUMENT]..." >&2; exit 2; }

for tool in sway swaymsg dbus-daemon gdbus grim; do
    command -v "$tool" >/dev/null || {
        echo "with-wayland: $tool is missing (bash scripts/setup.sh installs it)" >&2
        exit 1
    }
done

base=$(mktemp -d "${TMPDIR:-/tmp}/snapvale-wayland-XXXXXX")
mkdir -m 0700 "$base/runtime" "$base/home" "$base/tmp"
export XDG_RUNTIME_DIR=$base/runtime HOME=$base/home TMPDIR=$base/tmp
export XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=sway XDG_SESSION_DESKTOP=sway
unset DISPLAY WAYLAND_DISPLAY SWAYSOCK DBUS_SESSION_BUS_ADDRESS
# Every process of this session carries this mark, also the ones the bus starts on demand and
# the ones that leave our process group, so that cleanup finds exactly them.
export SNAPVALE_WAYLAND_SESSION=$base

pids=()
cleanup() {
    set +e
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[$i]}" 2>/dev/null; done
    for _ in $(seq 30); do
        local alive=0
        for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null && alive=1; done
        [ $alive = 0 ] && break
        sleep 0.1
    done
    # What the bus or the portals started on their own (document portal, permission store...).
    local me=$$ uid
    uid=$(id -u)
    for dir in /proc/[0-9]*; do
        local pid=${dir#/proc/}
        [ "$pid" = "$me" ] && continue
        [ "$(stat -c %u "$dir" 2>/dev/null)" = "$uid" ] || continue
        if { tr '\0' '\n' <"$dir/environ"; } 2>/dev/null |
            grep -qxF "SNAPVALE_WAYLAND_SESSION=$base"; then
            kill "$pid" 2>/dev/null
        fi
    done
    wait 2>/dev/null
    if [ -z "${SNAPVALE_WAYLAND_KEEP:-}" ]; then
        rm -rf "$base"
    else
        echo "with-wayland: session folder kept in $base" >&2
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

# The session bus.
export DBUS_SESSION_BUS_ADDRESS=unix:path=$XDG_RUNTIME_DIR/bus
dbus-daemon --session --nofork --nopidfile --address="$DBUS_SESSION_BUS_ADDRESS" \
    >"$base/dbus.log" 2>&1 &
pids+=($!)
waitFor 100 test -S "$XDG_RUNTIME_DIR/bus" ||
    { echo "with-wayland: the session bus did not start" >&2; exit 1; }

# The compositor: headless, software rendering, no input devices (keys come from wtype through
# the virtual keyboard protocol, the pointer from `swaymsg seat - cursor`).
cat >"$base/sway.conf" <<EOF
output HEADLESS-1 resolution 1920x1080 position 0 0
xwayland enable
focus_follows_mouse no
bar {
    position top
    tray_output *
}
exec printenv DISPLAY >$base/xdisplay.tmp && mv $base/xdisplay.tmp $base/xdisplay
EOF
WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    sway --config "$base/sway.conf" >"$base/sway.log" 2>&1 &
pids+=($!)
swaysock() { ls "$XDG_RUNTIME_DIR"/sway-ipc.*.sock 2>/dev/null | head -n 1; }
haveSwaysock() { [ -n "$(swaysock)" ]; }
waitFor 200 haveSwaysock ||
    { echo "with-wayland: sway did not start (see $base/sway.log)" >&2; cat "$base/sway.log" >&2; exit 1; }
export SWAYSOCK
SWAYSOCK=$(swaysock)
waitFor 100 swaymsg -t get_version ||
    { echo "with-wayland: sway does not answer" >&2; exit 1; }
for socket in "$XDG_RUNTIME_DIR"/wayland-*; do
    case $socket in *.lock) ;; *) export WAYLAND_DISPLAY=${socket##*/}; break ;; esac
done
waitFor 100 test -s "$base/xdisplay" && export DISPLAY
DISPLAY=$(cat "$base/xdisplay" 2>/dev/null || true)

# Services the bus starts on demand see the session, too.
dbus-update-activation-environment WAYLAND_DISPLAY DISPLAY SWAYSOCK XDG_CURRENT_DESKTOP \
    XDG_SESSION_TYPE XDG_SESSION_DESKTOP XDG_RUNTIME_DIR HOME TMPDIR SNAPVALE_WAYLAND_SESSION \
    >/dev/null 2>&1 || true

# The -wlr backend will not start without a PipeWire daemon to connect to (screencasts; its
# screenshots do not use it). A screencast's reader is linked to the screen's node by the
# session manager, as on any desktop: WirePlumber.
if command -v pipewire >/dev/null; then
    pipewire >"$base/pipewire.log" 2>&1 &
    pids+=($!)
    waitFor 100 test -S "$XDG_RUNTIME_DIR/pipewire-0" ||
        echo "with-wayland: pipewire did not start (see $base/pipewire.log)" >&2
    if command -v wireplumber >/dev/null; then
        wireplumber >"$base/wireplumber.log" 2>&1 &
        pids+=($!)
    fi
fi
# The -wlr backend's screencasts take the one output without asking (no chooser program runs).
mkdir -p "$HOME/.config/xdg-desktop-portal-wlr"
printf '[screencast]\nchooser_type=none\noutput_name=HEADLESS-1\n' \
    >"$HOME/.config/xdg-desktop-portal-wlr/config"

# The portals: the -wlr backend takes screenshots (with grim); xdg-desktop-portal 1.16 exports
# the Screenshot interface only when -gtk is there as well.
for portal in xdg-desktop-portal-wlr xdg-desktop-portal-gtk xdg-desktop-portal; do
    if [ -x "/usr/libexec/$portal" ]; then
        "/usr/libexec/$portal" >"$base/$portal.log" 2>&1 &
        pids+=($!)
        if [ $portal = xdg-desktop-portal-wlr ]; then
            waitFor 100 busctl --user status org.freedesktop.impl.portal.desktop.wlr ||
                echo "with-wayland: $portal did not start (see $base/$portal.log)" >&2
        fi
    fi
done
screenshotPortal() {
    gdbus call --session --dest org.freedesktop.portal.Desktop \
        --object-path /org/freedesktop/portal/desktop \
        --method org.freedesktop.DBus.Properties.Get org.freedesktop.portal.Screenshot version
}
waitFor 150 screenshotPortal ||
    echo "with-wayland: the Screenshot portal is not there (see $base/*.log)" >&2
# The bar's tray is a StatusNotifierWatcher on the bus; icons that come before it go unseen.
waitFor 100 busctl --user status org.kde.StatusNotifierWatcher ||
    echo "with-wayland: no StatusNotifierWatcher from the bar" >&2

set +e
"$@"
rc=$?
set -e
exit $rc
