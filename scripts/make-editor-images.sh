#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Renders every image of the annotation window into resources/editor/ as one set: light
# symbolic glyphs on the dark toolbar. The highlighter and check-mark glyphs and the
# drop-down arrow come from Debian's adwaita-icon-theme (CC-BY-SA-3.0 or LGPL-3, GNOME
# Project), recoloured; everything else is drawn here as SVG. Only rsvg-convert is needed and
# the output is byte-for-byte repeatable, so the PNGs are committed and this script re-made
# them:   bash scripts/make-editor-images.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$root/resources/editor
adwaita=/usr/share/icons/Adwaita/scalable
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

glyph=#eeeeec   # light glyphs, as Adwaita draws them on dark surfaces
accent=#acc800  # the editor's default drawing colour
dark=#1a1a1a

command -v rsvg-convert >/dev/null || { echo "rsvg-convert is missing (librsvg2-bin)" >&2; exit 1; }
[ -d "$adwaita" ] || { echo "adwaita-icon-theme is missing" >&2; exit 1; }

# render NAME.png WIDTH HEIGHT < svg
render() {
    cat >"$work/$1.svg"
    rsvg-convert -w "$2" -h "$3" -o "$out/$1.png" "$work/$1.svg"
}

# adwaita ICON NAME.png SIZE [CANVAS OFFSET]: a theme glyph in the light colour.
adwaita() {
    local src=$1 name=$2 size=$3 canvas=${4:-$3} offset=${5:-0}
    local body
    body=$(sed -e '1{/^<?xml/d}' -e "s/#2e3436/$glyph/g" -e "s/#222222/$glyph/g" "$adwaita/$src")
    render "$name" "$canvas" "$canvas" <<SVG
<svg xmlns="http://www.w3.org/2000/svg" width="$canvas" height="$canvas" viewBox="0 0 $canvas $canvas">
  <svg x="$offset" y="$offset" width="$size" height="$size" viewBox="0 0 16 16">$body</svg>
</svg>
SVG
}

svg16() { # NAME < inner SVG of a 16x16 glyph
    render "$1" 16 16 <<SVG
<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16">
$(cat)
</svg>
SVG
}

# Tool buttons.
# The text tool: a serif capital T, the letter every editor's text tool shows.
svg16 16x16_text <<SVG
  <path d="M2 2 H14 V6 H13 Q12.6 4 11 4 H9 V12.5 Q9 13 10.5 13 V14 H5.5 V13 Q7 13 7 12.5 V4 H5 Q3.4 4 3 6 H2 Z" fill="$glyph"/>
SVG
adwaita actions/document-edit-symbolic.svg 16x16_highlight 16

svg16 16x16_arrow <<SVG
  <path d="M3 13 L11.5 4.5" stroke="$glyph" stroke-width="2" stroke-linecap="round"/>
  <path d="M13.5 2.5 L13.5 9 L7 2.5 Z" fill="$glyph"/>
SVG
svg16 16x16_blur <<SVG
  <defs><filter id="b" x="-50%" y="-50%" width="200%" height="200%">
    <feGaussianBlur stdDeviation="0.9"/></filter></defs>
  <g fill="$glyph" filter="url(#b)">
    <circle cx="4" cy="4" r="2"/><circle cx="12" cy="4" r="1.5"/><circle cx="8" cy="8" r="2.2"/>
    <circle cx="4" cy="12" r="1.5"/><circle cx="12" cy="12" r="2"/>
  </g>
SVG
svg16 16x16_crop <<SVG
  <path d="M4 0.5 V12 H15.5" fill="none" stroke="$glyph" stroke-width="2"/>
  <path d="M0.5 4 H12 V15.5" fill="none" stroke="$glyph" stroke-width="2"/>
SVG

# Shape menu entries.
svg16 16x16_circle_outline <<SVG
  <circle cx="8" cy="8" r="6" fill="none" stroke="$glyph" stroke-width="2"/>
SVG
svg16 16x16_circle_filled <<SVG
  <circle cx="8" cy="8" r="7" fill="$glyph"/>
SVG
svg16 16x16_line <<SVG
  <path d="M2.5 13.5 L13.5 2.5" stroke="$glyph" stroke-width="2" stroke-linecap="round"/>
SVG
svg16 16x16_square_outline <<SVG
  <rect x="2" y="2" width="12" height="12" fill="none" stroke="$glyph" stroke-width="2"/>
SVG
svg16 16x16_square_filled <<SVG
  <rect x="1" y="1" width="14" height="14" fill="$glyph"/>
SVG
star="M8 0.8 L10.1 5.6 L15.2 5.9 L11.3 9.2 L12.5 14.3 L8 11.6 L3.5 14.3 L4.7 9.2 L0.8 5.9 L5.9 5.6 Z"
svg16 16x16_star_outline <<SVG
  <path d="$star" transform="translate(8 8) scale(0.85) translate(-8 -8)" fill="none"
        stroke="$glyph" stroke-width="1.6" stroke-linejoin="miter"/>
SVG
svg16 16x16_star_filled <<SVG
  <path d="$star" fill="$glyph"/>
SVG

# Menu glyphs of the two stamps (the stamp pictures themselves belong to the annotation items).
cat_face='
  <path d="M10 34 L8 4 L30 20 Q50 14 70 20 L92 4 L90 34 Q98 52 90 70 Q74 92 50 92 Q26 92 10 70 Q2 52 10 34 Z"
        fill="FILL" stroke="STROKE" stroke-width="4" stroke-linejoin="round"/>
  <ellipse cx="33" cy="46" rx="8" ry="10" fill="EYE"/>
  <ellipse cx="67" cy="46" rx="8" ry="10" fill="EYE"/>
  <path d="M44 62 L56 62 L50 69 Z" fill="EYE"/>
  <path d="M50 69 Q44 78 36 74 M50 69 Q56 78 64 74" fill="none" stroke="EYE" stroke-width="3" stroke-linecap="round"/>
  <path d="M6 60 L30 64 M6 72 L30 68 M94 60 L70 64 M94 72 L70 68" stroke="EYE" stroke-width="2.5" stroke-linecap="round"/>'
mustache='
  <path d="M50 14 C42 2 28 0 18 8 C10 14 6 24 0 26 C8 34 22 34 32 28 C40 24 46 20 50 20
           C54 20 60 24 68 28 C78 34 92 34 100 26 C94 24 90 14 82 8 C72 0 58 2 50 14 Z"
        fill="FILL"/>'

face() { # FILL STROKE EYE
    printf '%s' "$cat_face" | sed -e "s/FILL/$1/g" -e "s/STROKE/$2/g" -e "s/EYE/$3/g"
}
render 16x16_icanhas 16 16 <<SVG
<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 100 100">$(face "$glyph" "$glyph" "$dark")</svg>
SVG
render 16x16_mustache 16 16 <<SVG
<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 -34 100 100">$(printf '%s' "$mustache" | sed "s/FILL/$glyph/g")</svg>
SVG

# Save menu check mark, drop-down corner of the menu buttons.
adwaita actions/object-select-symbolic.svg checkmark 16
adwaita ui/pan-down-symbolic.svg 22x22_dropdown_arrow 8 22 14

# Toolbar background: one slice, repeated across the toolbar by the style sheet.
render bg_slice_gradient 8 32 <<SVG
<svg xmlns="http://www.w3.org/2000/svg" width="8" height="32" viewBox="0 0 8 32">
  <defs><linearGradient id="g" x1="0" y1="0" x2="0" y2="1">
    <stop offset="0" stop-color="#4a4a4a"/><stop offset="0.5" stop-color="#383838"/>
    <stop offset="1" stop-color="#262626"/></linearGradient></defs>
  <rect width="8" height="32" fill="url(#g)"/>
  <rect width="8" height="1" fill="#5a5a5a"/>
</svg>
SVG

# Drawing cursor: a cross readable on light and dark images (dark outline, light core).
render point_selector 21 21 <<SVG
<svg xmlns="http://www.w3.org/2000/svg" width="21" height="21" viewBox="0 0 21 21">
  <g stroke="$dark" stroke-width="3" stroke-linecap="square">
    <path d="M10.5 2 V8 M10.5 13 V19 M2 10.5 H8 M13 10.5 H19"/></g>
  <g stroke="#ffffff" stroke-width="1" stroke-linecap="square">
    <path d="M10.5 2 V8 M10.5 13 V19 M2 10.5 H8 M13 10.5 H19"/></g>
  <rect x="9.5" y="9.5" width="2" height="2" fill="$accent" stroke="$dark" stroke-width="0.6"/>
</svg>
SVG

echo "editor images written to $out"
