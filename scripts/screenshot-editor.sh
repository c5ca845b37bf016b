#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Takes the documentation's picture of the annotation window (docs/editor.png): builds the
# picture helper, runs it on a private display with a fresh settings store, and trims the
# picture to the window.   bash scripts/screenshot-editor.sh [OUTPUT.png]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${SNAPVALE_BUILD_DIR:-$root/build}
out=${1:-$root/docs/editor.png}

bash "$root/scripts/build.sh" --target editor_screenshot
mkdir -p "$(dirname "$out")"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/config" "$scratch/data"
XDG_CONFIG_HOME=$scratch/config XDG_DATA_HOME=$scratch/data SNAPVALE_SCREEN=1280x800x24 \
    bash "$root/scripts/with-display.sh" "$build/tests/editor/editor_screenshot" "$out"
echo "wrote $out"
