#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages the project needs.
#   scripts/setup.sh run   what building and running the program needs (scripts/packages-run.txt)
#   scripts/setup.sh [dev] that and what testing, benchmarks and formatting need
#                          (scripts/packages.txt as well)
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
mode=${1:-dev}
case "$mode" in
run) lists=("$here/packages-run.txt") ;;
dev) lists=("$here/packages-run.txt" "$here/packages.txt") ;;
*)
    echo "usage: $0 [run|dev]" >&2
    exit 2
    ;;
esac
mapfile -t wanted < <(cat "${lists[@]}" | grep -vE '^\s*(#|$)' | awk '{print $1}')

missing=()
for p in "${wanted[@]}"; do
    st=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
    [ "$st" = "installed" ] || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "setup: installing ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
