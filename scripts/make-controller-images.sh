#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Renders every image of the tray controller into resources/controller/ from the hand-written
# SVG sources in resources/controller/svg/: the program mark (tray icon, program icon, the
# freedesktop hicolor sizes), its grey form, the upload animation, the menu and tab icons and
# the pictures of the preferences and log-in pages. It also draws docs/icons.png, a contact
# sheet of the small icons at 16 px on a light and on a dark panel, to judge legibility.
#
# Two sources carry the mark: svg/mark-16.svg is drawn on the 16 px grid and gives the sizes up
# to 24 px, svg/icon.svg is the scalable drawing for 32 px and up. The grey form is the same
# drawing with the blue tones swapped for greys; each frame of the animation is the grey form
# with the blue one showing through a clip that rises from the bottom.
#
# Needs rsvg-convert (librsvg2-bin) and ImageMagick. The output is byte-for-byte repeatable,
# so the PNGs are committed; edit an SVG, then run:   bash scripts/make-controller-images.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/resources/controller
src=$out/svg
sheet=$root/docs/icons.png
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

command -v rsvg-convert >/dev/null || { echo "rsvg-convert is missing (librsvg2-bin)" >&2; exit 1; }
command -v convert >/dev/null || { echo "convert is missing (imagemagick)" >&2; exit 1; }

# png SVG OUT WIDTH [HEIGHT]
png() {
    rsvg-convert -w "$3" -h "${4:-$3}" -o "$2" "$1"
}

# The grey form of a mark source: blue tile, highlight and outline become neutral greys.
grey() {
    sed -e 's/#3584e4/#9a9996/g' -e 's/#62a0ea/#c0bfbc/g' -e 's/#0b2a52/#3d3846/g' "$1"
}

# The drawing of an SVG file without its root element, to be nested in another picture.
body() {
    sed -e '/^<svg /d' -e '/^<\/svg>/d' "$1"
}

# The grey form crossed out by a bar, for automatic uploads off: the animation's first frames
# are grey too, so grey alone would not tell "off" from "starting an upload". The bar is dark
# with a light edge so it shows on light and dark panels alike, and keeps the icon neutral grey.
crossed() { # SVG-BODY-FILE SIZE-OF-VIEWBOX
    cat <<SVG
<svg xmlns="http://www.w3.org/2000/svg" width="$2" height="$2" viewBox="0 0 16 16">
  <svg width="16" height="16" viewBox="0 0 $2 $2">$(body "$1")</svg>
  <path d="M2 14 L14 2" stroke="#ffffff" stroke-width="4.2" stroke-linecap="round"/>
  <path d="M2 14 L14 2" stroke="#1e1e1e" stroke-width="2.2" stroke-linecap="round"/>
</svg>
SVG
}

# Tray icon, normal and grey (automatic uploads off).
for s in 16 22 24; do
    png "$src/mark-16.svg" "$out/snapvale_capture-${s}x${s}.png" "$s"
done
for s in 32 48; do
    png "$src/icon.svg" "$out/snapvale_capture-${s}x${s}.png" "$s"
done
grey "$src/mark-16.svg" >"$work/grey-16.svg"
grey "$src/icon.svg" >"$work/grey.svg"
crossed "$work/grey-16.svg" 16 >"$work/off-16.svg"
crossed "$work/grey.svg" "$(sed -n 's/.*viewBox="0 0 \([0-9.]*\) .*/\1/p' "$src/icon.svg" | head -1)" \
    >"$work/off.svg"
png "$work/off-16.svg" "$out/nointernet_grey-16x16.png" 16
png "$work/off-16.svg" "$out/nointernet_grey-22x22.png" 22
png "$work/off.svg" "$out/nointernet_grey.png" 32

# Upload animation: 13 frames in which the blue fills the grey tile from the bottom in whole
# pixels, the first frame already showing a little, then the check mark. The frames are drawn
# from the 16 px grid mark at twice its size: tray hosts show them scaled down to the panel's
# 16 to 24 px, where the bolder small drawing stays clear.
for k in $(seq 1 13); do
    h=$((2 + (30 * k + 6) / 13))
    cat >"$work/loading_$k.svg" <<SVG
<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 16 16">
  <defs><clipPath id="fill"><rect x="0" y="$(((32 - h) / 2)).$((((32 - h) % 2) * 5))" width="16" height="16"/></clipPath></defs>
  <svg width="16" height="16" viewBox="0 0 16 16">$(body "$work/grey-16.svg")</svg>
  <g clip-path="url(#fill)"><svg width="16" height="16" viewBox="0 0 16 16">$(body "$src/mark-16.svg")</svg></g>
</svg>
SVG
    png "$work/loading_$k.svg" "$out/loading_$k.png" 32
done
png "$src/checkmark.svg" "$out/loading_14_checkmark.png" 32

# Menu and tab icons.
for name in icon_quit icon_settings icon_capturedesktop icon_captureregion icon_capturewindow \
    icon_annotateregion icon_upload icon_disable-upload icon_screencast icon_account icon_preferences f1 reset; do
    png "$src/$name.svg" "$out/$name.png" 16
done
# The folder picture keeps the upper-case extension under which the pages ask for it.
png "$src/icon_folder.svg" "$out/icon_folder.PNG" 16

# Pictures of the preferences and log-in pages.
png "$src/image_howto_step1.svg" "$out/image_howto_step1.png" 96 64
png "$src/image_howto_step2.svg" "$out/image_howto_step2.png" 96 64
for name in image_hotkey_drawregion image_hotkey_fullscreen image_hotkey_screencast; do
    png "$src/$name.svg" "$out/$name.png" 48 32
done
png "$src/avatar.svg" "$out/avatar.png" 48
png "$src/nimboNetLoginArrow.svg" "$out/nimboNetLoginArrow.png" 520 150

# Program icon, and the hicolor theme sizes for installation.
png "$src/icon.svg" "$out/icon.png" 256
for s in 16 22 24 32 48 64 128 256; do
    mkdir -p "$out/hicolor/${s}x${s}/apps"
    if [ "$s" -le 24 ]; then
        png "$src/mark-16.svg" "$out/hicolor/${s}x${s}/apps/snapvale.png" "$s"
    else
        png "$src/icon.svg" "$out/hicolor/${s}x${s}/apps/snapvale.png" "$s"
    fi
done
mkdir -p "$out/hicolor/scalable/apps"
cp "$src/icon.svg" "$out/hicolor/scalable/apps/snapvale.svg"

# Contact sheet: every small icon at 16 px (the 32 px frames scaled down as a tray host would),
# one row on a light panel and one on a dark one, drawn at three times the size.
small=(snapvale_capture-16x16.png nointernet_grey-16x16.png)
for k in $(seq 1 13); do small+=("loading_$k.png"); done
small+=(loading_14_checkmark.png icon_quit.png icon_settings.png icon_capturedesktop.png
    icon_captureregion.png icon_capturewindow.png icon_annotateregion.png icon_upload.png icon_disable-upload.png icon_screencast.png
    icon_account.png icon_preferences.png f1.png reset.png icon_folder.PNG)
row() { # BACKGROUND
    local args=() f
    for f in "${small[@]}"; do
        args+=(\( "$out/$f" -resize 16x16 -background none -gravity center -extent 24x24 \))
    done
    convert "${args[@]}" +append +repage -background "$1" -flatten "$work/row.png"
    cat "$work/row.png"
}
pictures() { # BACKGROUND
    convert -background none \
        \( "$out/image_howto_step1.png" -bordercolor none -border 4 \) \
        \( "$out/image_howto_step2.png" -bordercolor none -border 4 \) \
        \( "$out/image_hotkey_drawregion.png" -bordercolor none -border 4 \) \
        \( "$out/image_hotkey_fullscreen.png" -bordercolor none -border 4 \) \
        \( "$out/image_hotkey_screencast.png" -bordercolor none -border 4 \) \
        \( "$out/avatar.png" -bordercolor none -border 4 \) \
        \( "$out/snapvale_capture-22x22.png" -bordercolor none -border 4 \) \
        \( "$out/snapvale_capture-32x32.png" -bordercolor none -border 4 \) \
        \( "$out/snapvale_capture-48x48.png" -bordercolor none -border 4 \) \
        \( "$out/hicolor/64x64/apps/snapvale.png" -bordercolor none -border 4 \) \
        -gravity center -background none +append +repage -background "$1" -flatten "$work/pictures.png"
    cat "$work/pictures.png"
}
mkdir -p "$(dirname "$sheet")"
row '#ffffff' >"$work/light.png"
row '#2d2d2d' >"$work/dark.png"
pictures '#ffffff' >"$work/plight.png"
pictures '#2d2d2d' >"$work/pdark.png"
convert "$work/light.png" "$work/dark.png" -append -scale 300% "$work/rows.png"
convert -background '#ffffff' "$work/rows.png" \( "$work/plight.png" "$work/pdark.png" -append \) \
    -gravity west -append -strip -define png:exclude-chunks=date,time "PNG32:$sheet"

echo "controller images written to $out, contact sheet to $sheet"
