#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# From the user's command naming a file to its public link on the clipboard: `snapvale FILE`,
# handed to the running program, signed in as it is all day, which uploads the file into the
# reference service over HTTPS, asks for the public link and puts it on the clipboard. Timed in
# turns with what a user would script instead, with a session of its own signed in beforehand:
# `curl -F` uploading the same file over HTTPS, a share request and `xclip` (see
# bench/lib/link-session.sh); both from the command to the link. Throughput is the file's size
# over that time. CPU: the program's own during the round (read from /proc) and its command's,
# against the two curl processes'. Targets: at least 0.95 of the script's throughput, at most
# 1.2 times its CPU. The service keeps its files in memory (/dev/shm) where there is one, and
# each stored file is removed after its round, so that no upload waits for the disk.
#   SNAPVALE_BENCH_UPLOAD_MB  size of the file in MiB (default 256)
#   SNAPVALE_BENCH_ROUNDS     rounds, one upload of each per round (default 7)
set -euo pipefail
export LC_ALL=C
[ -d /dev/shm ] && [ -w /dev/shm ] && export TMPDIR=/dev/shm
source "$(dirname "$0")/../lib/link-session.sh"
megabytes=${SNAPVALE_BENCH_UPLOAD_MB:-256}
session_start "${SNAPVALE_BENCH_OPTIONS:-}"

file=$work/upload.bin
head -c $((megabytes * 1024 * 1024)) /dev/urandom >"$file"
ticks=$(getconf CLK_TCK)
program_cpu() { awk -v t="$ticks" '{ printf "%.3f", ($14 + $15) / t }' "/proc/$program_pid/stat"; }
# Seconds of CPU the commands timed into $1 took, one "user system" line each.
summed() { awk '{ s += $1 + $2 } END { printf "%.3f", s }' "$1"; }

program_side() {
    /usr/bin/time -a -o "$work/command.cpu" -f "%U %S" "$program" "$file" >/dev/null 2>&1
}

script_timer=(/usr/bin/time -a -o "$work/script.cpu" -f "%U %S")
script_side() { script_upload_and_link "$file" application/octet-stream; }

# One round of one side: "seconds cpu-seconds".
run_program() {
    local before seconds
    : >"$work/command.cpu"
    before=$(program_cpu)
    seconds=$(time_to_link program_side) || return 1
    # The program's work ends with the link; its CPU is read once the clipboard shows it.
    echo "$seconds $(awk -v a="$before" -v b="$(program_cpu)" -v c="$(summed "$work/command.cpu")" \
        'BEGIN { printf "%.3f", b - a + c }')"
}
run_script() {
    local seconds
    : >"$work/script.cpu"
    seconds=$(time_to_link script_side) || return 1
    echo "$seconds $(summed "$work/script.cpu")"
}
clear_service() { find "$work/service" -type f -size +1M -path '*files*' -delete 2>/dev/null || true; }

# One of each first: the first upload of each warms the service's and the program's caches.
run_program >/dev/null
run_script >/dev/null
clear_service
: >"$work/rounds"
for round in $(seq "$rounds"); do
    order="program script"
    [ $((round % 2)) -eq 0 ] && order="script program"
    for who in $order; do
        read -r seconds cpu < <(run_$who) || exit 1
        clear_service
        echo "$who $seconds $cpu" >>"$work/rounds"
        printf "  round %d %-8s %7.3f s  %7.1f MiB/s  %5.2f s CPU\n" "$round" "$who" "$seconds" \
            "$(awk -v m="$megabytes" -v s="$seconds" 'BEGIN { print m / s }')" "$cpu"
        sleep 0.5
    done
done
pick() { awk -v w="$1" -v c="$2" '$1 == w { print $c }' "$work/rounds" | median; }
awk -v mb="$megabytes" -v n="$rounds" -v p="$(pick program 2)" -v s="$(pick script 2)" \
    -v pc="$(pick program 3)" -v sc="$(pick script 3)" 'BEGIN {
    gib = mb / 1024
    printf "%d MiB file to the link on the clipboard over HTTPS, median of %d rounds\n", mb, n
    printf "  snapvale FILE:             %7.3f s  %7.1f MiB/s  %5.2f CPU s/GiB\n", p, mb / p, pc / gib
    printf "  curl -F + share + xclip:   %7.3f s  %7.1f MiB/s  %5.2f CPU s/GiB\n", s, mb / s, sc / gib
    t = s / p; c = pc / sc
    printf "  throughput ratio snapvale/script: %.2f (target >= 0.95) %s\n", t, (t >= 0.95 ? "met" : "MISSED")
    printf "  CPU ratio snapvale/script: %.2f (target <= 1.2) %s\n", c, (c <= 1.2 ? "met" : "MISSED")
    exit (t >= 0.95 && c <= 1.2) ? 0 : 1
}'
