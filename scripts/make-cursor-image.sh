#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Draws resources/capture/cursor.png: a plain white arrow pointer with a black outline on a
# transparent background, its tip at pixel (1, 1). The drawing is the project's own (GPL-3.0-or-
# later), made with ImageMagick so it can be regenerated exactly.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
convert -size 24x24 xc:none -fill white -stroke black -strokewidth 1 \
    -draw "polygon 1,1 1,17 5,13 8,20 11,19 8,12 13,12" \
    -define png:exclude-chunks=date,time +set date:create +set date:modify \
    "PNG32:$root/resources/capture/cursor.png"
