#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Renders the annotation editor's item images (handle marker, stamps) from their SVG sources in
# resources/editor-items/svg/ into the PNG files that resources/editor-items/editor-items.qrc
# lists. Needs rsvg-convert (librsvg2-bin). Run it after editing an SVG and commit both.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir="$root/resources/editor-items"
for svg in "$dir"/svg/*.svg; do
    name=$(basename "$svg" .svg)
    rsvg-convert --format=png --output="$dir/$name.png" "$svg"
done
