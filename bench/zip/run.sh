#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Archives one mixed data set (PNG screenshots, many small text files, one large log file) with
# the program's ZipHelper, with Info-ZIP `zip -6` and with Python's zipfile at level 6, once each,
# and prints their throughput and archive size ratios. Then measures the archiver's peak memory on
# a 2 GiB file and checks a 4 GiB+ entry (Zip64) with unzip and Python's zipfile. All data is
# generated here and removed.
#
# Targets (on a machine of 2 cores or more): throughput >= 1.6 x zip's, archive <= 1.01 x zip's,
# peak memory < 64 MiB.
# Environment: SNAPVALE_BUILD_DIR (default: build/), ZIP_BENCH_SCALE (data set size, default 1),
# ZIP_BENCH_SKIP_LARGE=1 skips the 2 GiB and 4 GiB+ parts.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${SNAPVALE_BUILD_DIR:-$root/build}
bench=$build/bench/zip/zipbench
scale=${ZIP_BENCH_SCALE:-1}
[ -x "$bench" ] || { echo "zipbench not built: bash scripts/build.sh --target zipbench" >&2; exit 2; }
command -v zip >/dev/null || { echo "Info-ZIP zip is needed" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/zipbench.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "generating the data set (scale $scale)..."
python3 "$here/make_dataset.py" "$work/data" "$scale"
inputs=(screenshots notes server.log)
bytes=$(du -sb --apparent-size "$work/data" | cut -f1)
files=$(find "$work/data" -type f | wc -l)
# Both tools read from the page cache, not from the disk.
find "$work/data" -type f -exec cat {} + >/dev/null

measure() { # label, command... -> "seconds cpu-seconds max-rss-kb"
    local label=$1; shift
    /usr/bin/time -f "%e %U %S %M" -o "$work/$label.time" "$@" >/dev/null
    awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }' "$work/$label.time"
}

cd "$work/data"
read -r ours_s ours_cpu ours_kb < <(measure ours "$bench" "$work/ours.zip" "${inputs[@]}")
read -r zip_s zip_cpu zip_kb < <(measure zip zip -q -6 -r "$work/zip.zip" "${inputs[@]}")
read -r py_s py_cpu py_kb < <(measure python python3 -c '
import os, sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED, compresslevel=6) as z:
    for top in sys.argv[2:]:
        z.write(top)
        for folder, dirs, files in os.walk(top):
            for name in sorted(dirs) + sorted(files):
                z.write(os.path.join(folder, name))
' "$work/python.zip" "${inputs[@]}")
cd "$work"
unzip -tqq ours.zip >/dev/null || { echo "FAIL: unzip -t rejects the program's archive"; exit 1; }
python3 -c 'import sys, zipfile; sys.exit(zipfile.ZipFile(sys.argv[1]).testzip() is not None)' \
    ours.zip || { echo "FAIL: Python's zipfile rejects the program's archive"; exit 1; }
if command -v 7z >/dev/null; then
    7z t ours.zip >/dev/null || { echo "FAIL: 7z rejects the program's archive"; exit 1; }
fi
ours_size=$(stat -c %s ours.zip)
zip_size=$(stat -c %s zip.zip)
py_size=$(stat -c %s python.zip)

awk -v b="$bytes" -v f="$files" -v os="$ours_s" -v zs="$zip_s" -v oc="$ours_cpu" -v zc="$zip_cpu" \
    -v osz="$ours_size" -v zsz="$zip_size" -v okb="$ours_kb" -v zkb="$zip_kb" \
    -v ps="$py_s" -v pc="$py_cpu" -v psz="$py_size" -v pkb="$py_kb" -v cores="$(nproc)" 'BEGIN {
    mb = b / 1048576
    printf "data set: %.1f MiB in %d files, %d cores\n", mb, f, cores
    printf "ZipHelper:      %6.2f s (%6.1f MiB/s), cpu %6.2f s, archive %d bytes, peak %d KiB\n", os, mb / os, oc, osz, okb
    printf "zip -6:         %6.2f s (%6.1f MiB/s), cpu %6.2f s, archive %d bytes, peak %d KiB\n", zs, mb / zs, zc, zsz, zkb
    printf "Python zipfile: %6.2f s (%6.1f MiB/s), cpu %6.2f s, archive %d bytes, peak %d KiB\n", ps, mb / ps, pc, psz, pkb
    printf "throughput ratio (ZipHelper / zip -6): %.3f   (target >= 1.6)\n", zs / os
    printf "throughput ratio (ZipHelper / Python zipfile): %.3f\n", ps / os
    printf "cpu time ratio   (ZipHelper / zip -6): %.3f\n", oc / zc
    printf "archive size ratio (ZipHelper / zip -6): %.4f   (target <= 1.01)\n", osz / zsz
    printf "archive size ratio (ZipHelper / Python zipfile): %.4f\n", osz / psz
}'
rm -f ours.zip zip.zip python.zip
rm -rf data

if [ "${ZIP_BENCH_SKIP_LARGE:-0}" = 1 ]; then
    exit 0
fi

# Peak memory on a 2 GiB file. The file is sparse (no disk space, read as zeros): what counts
# here is that the archiver streams it instead of holding it.
truncate -s 2G "$work/big.bin"
read -r big_s big_cpu big_kb < <(measure big "$bench" "$work/big.zip" "$work/big.bin")
awk -v s="$big_s" -v kb="$big_kb" 'BEGIN {
    printf "2 GiB file: %.1f s, peak memory %.1f MiB   (target < 64 MiB)\n", s, kb / 1024 }'
unzip -tqq "$work/big.zip" >/dev/null && echo "2 GiB archive: unzip -t ok"
rm -f "$work/big.bin" "$work/big.zip"

# An entry past 4 GiB needs the Zip64 records; unzip and Python's zipfile must agree.
truncate -s 4500M "$work/huge.bin"
printf 'after the huge one\n' >"$work/after.txt"
read -r huge_s huge_cpu huge_kb < <(measure huge "$bench" "$work/huge.zip" "$work/huge.bin" "$work/after.txt")
unzip -tqq "$work/huge.zip" >/dev/null && echo "4.4 GiB entry: unzip -t ok (${huge_s} s, peak $((huge_kb / 1024)) MiB)"
python3 - "$work/huge.zip" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    sizes = {i.filename: i.file_size for i in z.infolist()}
    assert sizes == {"huge.bin": 4500 * 1024 * 1024, "after.txt": 19}, sizes
    assert z.read("after.txt") == b"after the huge one\n"
print("4.4 GiB entry: Python zipfile reads the same sizes")
PY
