#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Remakes the documentation's pictures of the running program and the contact sheet the README
# shows:
#   docs/region-overlay.png         the region overlay while a region is dragged (size label,
#                                   magnifier)
#   docs/region-overlay-window.png  the overlay before a drag: the window under the pointer
#                                   outlined, the magnifier beside the pointer
#   docs/editor-small-capture.png   the annotation editor on a small region
#   docs/tray-menu.png              the tray icon's menu
#   docs/preferences.png            the preferences window
#   docs/contact-sheet.png          overlay, editor and tray menu side by side
#   docs/editor.png                 the editor with a few annotations (as
#                                   scripts/screenshot-editor.sh makes it)
# It builds what it needs, starts the project's reference service and the program with private
# settings on a private display (scripts/with-display.sh: Xvfb, openbox, a tray host), signs
# in to the demo account, and drives the program from outside with xdotool as a user would;
# the pictures are taken with ImageMagick's import and trimmed to what they show. Nothing of
# the user's own settings, desktop or services is touched.
#     bash scripts/docs-pictures.sh [OUTPUT-FOLDER]     (default: docs/)
set -euo pipefail
trap 'echo "docs-pictures: stopped at line $LINENO" >&2' ERR
root=$(cd "$(dirname "$0")/.." && pwd)
build=${SNAPVALE_BUILD_DIR:-$root/build}
out=$(realpath -m "${1:-$root/docs}")

if [ -z "${SNAPVALE_DOCS_DISPLAY:-}" ]; then
    for tool in xdotool xwininfo xprop xclip import convert montage display; do
        command -v "$tool" >/dev/null ||
            { echo "docs-pictures: $tool is missing (bash scripts/setup.sh)" >&2; exit 1; }
    done
    targets=(--target snapvale --target nimbo-reference --target shellutils
        --target editor_screenshot)
    # An existing build is built as it was configured (reconfiguring it, say without warnings
    # as errors, would make everything again).
    if [ -f "$build/CMakeCache.txt" ]; then
        cmake --build "$build" -j"${SNAPVALE_JOBS:-2}" "${targets[@]}" >/dev/null
    else
        bash "$root/scripts/build.sh" "${targets[@]}" >/dev/null
    fi
    mkdir -p "$out"
    # The annotated editor, drawn by its picture helper with a fresh settings store.
    scratch=$(mktemp -d)
    mkdir -p "$scratch/config" "$scratch/data"
    XDG_CONFIG_HOME=$scratch/config XDG_DATA_HOME=$scratch/data SNAPVALE_SCREEN=1280x800x24 \
        bash "$root/scripts/with-display.sh" "$build/tests/editor/editor_screenshot" \
        "$out/editor.png" >/dev/null
    rm -rf "$scratch"
    # A modest screen keeps the pictures small and readable in the README.
    SNAPVALE_DOCS_DISPLAY=1 SNAPVALE_SCREEN=${SNAPVALE_DOCS_SCREEN:-1280x720x24} \
        exec bash "$root/scripts/with-display.sh" bash "$0" "$out"
fi

# --- Inside the private display from here on. ---
mkdir -p "$out"
work=$(mktemp -d)
pids=()
finish() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap finish EXIT

export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data
export XDG_RUNTIME_DIR=$work/runtime TMPDIR=$work/tmp
unset QT_QPA_PLATFORM SNAPVALE_DEBUG
mkdir -p "$HOME/Desktop" "$XDG_CONFIG_HOME/NimboNet" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR" "$TMPDIR"
chmod 700 "$XDG_RUNTIME_DIR"
program=$build/app/snapvale
read -r screen_w screen_h < <(xdotool getdisplaygeometry)

# wait_for SECONDS COMMAND...: runs COMMAND every 0.1 s until it succeeds; fails after SECONDS.
wait_for() {
    local tries=$(($1 * 10))
    shift
    for _ in $(seq "$tries"); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

# The reference service with the demo account, on a free loopback port.
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
"$build/server/nimbo-reference" --data "$work/service" --port "$port" \
    --account "demo@example.com:demo:5368709120:1073741824" --api-key docs-pictures-key \
    >"$work/service.log" 2>&1 &
pids+=($!)
wait_for 20 grep -q '^ready' "$work/service.log" ||
    { cat "$work/service.log" >&2; echo "docs-pictures: the service did not start" >&2; exit 1; }
cert=$(sed -n 's/^certificate //p' "$work/service.log" | head -1)
cat >"$XDG_CONFIG_HOME/NimboNet/Snapvale.conf" <<EOF
[service]
mainHost=127.0.0.1:$port
uploadHost=127.0.0.1:$port
updateHost=127.0.0.1:$port
apiKey=docs-pictures-key
caCertificates=$cert

[options]
startAtLogin=false
EOF

# A window worth capturing on the plain desktop.
convert -size 560x340 gradient:'#3d7be0'-'#8fd6b4' \
    -fill '#ffffff' -draw 'roundrectangle 30,150 530,310 12,12' \
    -fill '#1d2b3a' -pointsize 30 -annotate +40+70 'Quarterly figures' \
    -pointsize 16 -annotate +40+105 'Drafted on Tuesday, to be shared by link' \
    -fill '#3d7be0' -draw 'rectangle 60,260 100,290' -draw 'rectangle 130,220 170,290' \
    -draw 'rectangle 200,240 240,290' -draw 'rectangle 270,190 310,290' \
    -fill '#e0703d' -draw 'rectangle 340,175 380,290' -draw 'rectangle 410,205 450,290' \
    "$work/picture.png"
display -title docs-picture -geometry +360+160 "$work/picture.png" &
pids+=($!)
picture_shown() { xdotool search --onlyvisible --name docs-picture >/dev/null 2>&1; }
wait_for 20 picture_shown || { echo "docs-pictures: the picture window did not show" >&2; exit 1; }
picture=$(xdotool search --onlyvisible --name docs-picture | head -1)

# window_rect ID: "x y width height" of a window on the screen; zeros for one that is gone.
window_rect() {
    xwininfo -id "$1" 2>/dev/null | awk '
        /Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
        /Width:/ {w=$NF} /Height:/ {h=$NF} END {print x + 0, y + 0, w + 0, h + 0}'
}
# frame_rect ID: the same with the frame the window manager drew around it.
frame_rect() {
    local x y w h l r t b extents
    read -r x y w h < <(window_rect "$1")
    extents=$(xprop -id "$1" _NET_FRAME_EXTENTS | sed -n 's/.*= *//p' | tr -d ' ')
    IFS=, read -r l r t b <<<"${extents:-0,0,0,0}"
    echo $((x - l)) $((y - t)) $((w + l + r)) $((h + t + b))
}
program_windows() { xdotool search --onlyvisible --pid "$program_pid" 2>/dev/null || true; }
# The overlay: a window of the program as large as the screen.
overlay_shown() {
    local id
    for id in $(program_windows); do
        read -r _ _ w h < <(window_rect "$id")
        [ "$w" = "$screen_w" ] && [ "$h" = "$screen_h" ] && return 0
    done
    return 1
}
overlay_gone() { ! overlay_shown; }
# shoot NAME [x y width height]: a picture of the screen, or of a part of it.
shoot() {
    import -window root "$work/screen.png"
    if [ $# -gt 1 ]; then
        convert "$work/screen.png" -crop "${4}x${5}+${2}+${3}" +repage "$work/$1.png"
    else
        cp "$work/screen.png" "$work/$1.png"
    fi
}
# publish NAME: into the output folder, small (a palette where that keeps it readable).
publish() {
    convert "$work/$1.png" -strip -define png:compression-level=9 "$out/$1.png"
}
key() { xdotool key --clearmodifiers "$@"; }

"$program" >"$work/program.log" 2>&1 &
program_pid=$!
pids+=("$program_pid")

# The first start opens the preferences window on the account page: sign in there.
titled_window() {
    local id
    for id in $(program_windows); do
        read -r _ _ w _ < <(window_rect "$id")
        [ "$w" -gt 200 ] && [ "$w" != "$screen_w" ] && { echo "$id"; return 0; }
    done
    return 1
}
wait_for 30 titled_window >/dev/null || { echo "docs-pictures: no preferences window" >&2; exit 1; }
prefs=$(titled_window)
xdotool windowactivate --sync "$prefs"
sleep 0.5
xdotool type --delay 20 'demo@example.com'
key Return
xdotool type --delay 20 'demo'
key Return
sleep 2
no_titled_window() { ! titled_window >/dev/null; }
if titled_window >/dev/null; then
    xdotool windowactivate --sync "$(titled_window)" || true
    key Escape
fi
wait_for 10 no_titled_window || true

read -r wx wy ww wh < <(window_rect "$picture")

# The overlay before a drag: the window under the pointer outlined, and the magnifier.
xdotool mousemove 5 5
"$program" --region || echo "docs-pictures: snapvale --region ended with $?" >&2
wait_for 20 overlay_shown || { echo "docs-pictures: the overlay did not show" >&2; exit 1; }
sleep 0.5
xdotool mousemove $((wx + ww / 3)) $((wy + wh / 3))
sleep 0.8
shoot region-overlay-window
publish region-overlay-window

# The overlay while a region is dragged: the selection clear, its size, the magnifier.
from_x=$((wx + 30)) from_y=$((wy + 40))
xdotool mousemove "$from_x" "$from_y" mousedown 1
for step in 1 2 3 4 5 6; do
    xdotool mousemove $((from_x + step * 60)) $((from_y + step * 35))
    sleep 0.05
done
sleep 0.8
shoot region-overlay
publish region-overlay
key Escape
xdotool mouseup 1
wait_for 10 overlay_gone || true

# The editor on a small region.
xdotool mousemove 5 5
"$program" --annotate || echo "docs-pictures: snapvale --annotate ended with $?" >&2
wait_for 20 overlay_shown || { echo "docs-pictures: the overlay did not show" >&2; exit 1; }
sleep 0.5
xdotool mousemove $((wx + 40)) $((wy + 60)) mousedown 1 mousemove $((wx + 120)) $((wy + 100)) \
    mousemove $((wx + 190)) $((wy + 140)) mouseup 1
editor_window() {
    local id
    for id in $(program_windows); do
        read -r _ _ w h < <(window_rect "$id")
        [ "$w" -ge 300 ] && [ "$w" != "$screen_w" ] && [ "$h" -ge 150 ] && { echo "$id"; return 0; }
    done
    return 1
}
wait_for 20 editor_window >/dev/null || { echo "docs-pictures: the editor did not open" >&2; exit 1; }
editor=$(editor_window)
sleep 1.5 # placed and painted by the window manager
read -r ex ey ew eh < <(frame_rect "$editor")
shoot editor-small-capture "$ex" "$ey" "$ew" "$eh"
publish editor-small-capture
# Copying ends the editor without a question.
xdotool windowactivate --sync "$editor" || true
key ctrl+c
sleep 1

# One upload, so that the tray menu lists a recent link; then its notice is let go.
"$program" --full || echo "docs-pictures: snapvale --full ended with $?" >&2
has_link() { xclip -o -selection clipboard 2>/dev/null | grep -q '^http'; }
wait_for 30 has_link || echo "docs-pictures: no link after the full-screen capture" >&2
only_the_icon() {
    local id
    for id in $(program_windows); do
        read -r _ _ w _ < <(window_rect "$id")
        [ "$w" -gt 48 ] && return 1
    done
    return 0
}
wait_for 30 only_the_icon || true

# The tray menu: a right click on the icon in the panel.
tray_icon() {
    local id
    for id in $(program_windows); do
        read -r x y w h < <(window_rect "$id")
        [ "$w" -gt 0 ] && [ "$w" -le 48 ] && [ "$h" -le 48 ] && [ "$y" -lt 40 ] &&
            { echo "$x $y $w $h"; return 0; }
    done
    return 1
}
wait_for 20 tray_icon >/dev/null || { echo "docs-pictures: no tray icon" >&2; exit 1; }
read -r ix iy iw ih < <(tray_icon)
before=$(program_windows | sort)
xdotool mousemove $((ix + iw / 2)) $((iy + ih / 2)) click 3
menu_window() {
    local id
    for id in $(program_windows); do
        grep -qx "$id" <<<"$before" && continue
        read -r _ _ _ h < <(window_rect "$id")
        [ "$h" -gt 100 ] && { echo "$id"; return 0; }
    done
    return 1
}
wait_for 10 menu_window >/dev/null || { echo "docs-pictures: the tray menu did not open" >&2; exit 1; }
sleep 0.5
read -r mx my mw mh < <(window_rect "$(menu_window)")
# The menu with the icon it belongs to, and a little of the panel around them.
left=$(( (mx < ix ? mx : ix) - 12 )) top=$(( (my < iy ? my : iy) - 4 ))
right=$(( (mx + mw > ix + iw ? mx + mw : ix + iw) + 12 ))
bottom=$(( (my + mh > iy + ih ? my + mh : iy + ih) + 12 ))
left=$((left < 0 ? 0 : left)) top=$((top < 0 ? 0 : top))
right=$((right > screen_w ? screen_w : right)) bottom=$((bottom > screen_h ? screen_h : bottom))
shoot tray-menu "$left" "$top" $((right - left)) $((bottom - top))
publish tray-menu
key Escape

# The preferences window, opened with a double click on the icon (on its options page once
# signed in).
sleep 0.5
xdotool mousemove $((ix + iw / 2)) $((iy + ih / 2)) click --repeat 2 --delay 80 1
if wait_for 10 titled_window >/dev/null; then
    prefs=$(titled_window)
    xdotool windowactivate --sync "$prefs" || true
    sleep 0.8
    read -r px py pw ph < <(frame_rect "$prefs")
    shoot preferences "$px" "$py" "$pw" "$ph"
    publish preferences
    key Escape
else
    echo "docs-pictures: the preferences window did not open" >&2
fi

"$program" --quit || true
wait "$program_pid" 2>/dev/null || true

# The contact sheet: the overlay (halved), the editor and the tray menu, side by side.
convert "$work/region-overlay.png" -resize 50% "$work/overlay-half.png"
montage -background '#f6f7f8' -fill '#222222' -pointsize 15 \
    -label 'Region overlay' "$work/overlay-half.png" \
    -label 'Editor on a small capture' "$work/editor-small-capture.png" \
    -label 'Tray menu' "$work/tray-menu.png" \
    -tile 3x1 -geometry '+14+10' "$work/contact-sheet.png"
publish contact-sheet
echo "docs-pictures: wrote the pictures into $out"
