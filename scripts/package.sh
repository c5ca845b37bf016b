#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package build/snapvale_<version>_<arch>.deb.
#   scripts/package.sh           builds the package
#   scripts/package.sh --check   also validates the launcher and the metainfo, installs the
#                                package with apt, runs the installed commands and removes it
#                                again (needs root or sudo; what CI runs)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${SNAPVALE_BUILD_DIR:-$root/build}
check=${1:-}

# The package's files live under /usr; the program finds its companion library relative to
# itself, in the multiarch library folder this prefix gives.
cmake -S "$root" -B "$build" -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON \
    >/dev/null
bash "$root/scripts/build.sh" --target snapvale --target snapvale-annotate --target shellutils \
    --target snapvale_man_pages
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls -t "$build"/snapvale_*.deb | head -1)
echo "package: $deb"
dpkg-deb --info "$deb" | sed -n 's/^ \(Depends\|Recommends\|Installed-Size\):/  \1:/p'

[ "$check" = "--check" ] || exit 0

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
desktop-file-validate "$root/packaging/org.snapvale.Snapvale.desktop"
appstreamcli validate --no-net "$root/packaging/org.snapvale.Snapvale.metainfo.xml"

if dpkg-query -W -f='${db:Status-Status}' snapvale 2>/dev/null | grep -q '^installed'; then
    echo "package: snapvale is installed on this machine already; not touching it" >&2
    exit 1
fi
removed=no
remove() {
    [ "$removed" = yes ] && return
    removed=yes
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get remove -y -qq snapvale >/dev/null
}
trap remove EXIT
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
    "$deb" >/dev/null

libdir=$(dpkg -L snapvale | grep '/snapvale/libshellutils.so$')
for f in /usr/bin/snapvale /usr/bin/snapvale-annotate "$libdir" \
    /usr/share/applications/org.snapvale.Snapvale.desktop \
    /usr/share/metainfo/org.snapvale.Snapvale.metainfo.xml \
    /usr/share/icons/hicolor/48x48/apps/snapvale.png \
    /usr/share/icons/hicolor/scalable/apps/snapvale.svg \
    /usr/share/man/man1/snapvale.1.gz /usr/share/man/man1/snapvale-annotate.1.gz; do
    [ -e "$f" ] || { echo "package: $f is missing" >&2; exit 1; }
done
# The command a capture key runs loads nothing of the toolkit (nor the C++ library): its
# hand-over to the running instance must not wait for libraries to load.
if readelf -d /usr/bin/snapvale | grep '(NEEDED)' | grep -q 'libQt\|libstdc++\|libicu'; then
    echo "package: /usr/bin/snapvale needs Qt or the C++ library at run time" >&2
    exit 1
fi
# The installed commands, as a user runs them: without a display for these.
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM /usr/bin/snapvale --version
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM /usr/bin/snapvale-annotate --version
/usr/bin/snapvale --help | grep -q -- '--region'
# The annotate command opens an image and saves it back, on a private screen.
work=$(mktemp -d)
convert -size 64x48 xc:red "$work/in.png"
bash "$root/scripts/with-display.sh" bash -c '
    /usr/bin/snapvale-annotate "$1/in.png" >"$1/out.txt" 2>/dev/null &
    pid=$!
    for _ in $(seq 100); do
        xdotool search --onlyvisible --pid $pid >/dev/null 2>&1 && break
        sleep 0.1
    done
    xdotool search --onlyvisible --pid $pid >/dev/null || { kill $pid; exit 1; }
    kill $pid
    wait $pid 2>/dev/null
    exit 0' check "$work" || { echo "package: snapvale-annotate showed no window" >&2; exit 1; }
rm -rf "$work"
# The program looks for its companion library in <bindir>/../<multiarch libdir>/snapvale.
[ "$libdir" = "/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/snapvale/libshellutils.so" ] ||
    { echo "package: the companion library is at $libdir" >&2; exit 1; }
remove
trap - EXIT
if [ "$(dpkg-query -W -f='${db:Status-Status}' snapvale 2>/dev/null)" = installed ]; then
    echo "package: snapvale was not removed" >&2
    exit 1
fi
echo "package: installed, ran and removed"
