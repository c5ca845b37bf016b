#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Uploads one 1 GiB file of random bytes into the same reference service in one run, with the
# program's cloud client (snapvale_upload_bench) and with curl, over HTTP and over HTTPS (the
# program's default), several rounds in turn (the one that goes first changes every round). Both
# do the same work: sign in (over HTTPS in every round, as the client does), then upload the file
# as a multipart form (curl as a user's script would, one process for each step). Both are timed
# from outside as whole processes, with the same clock: from the start of the first process to
# the end of the last, start-up, connections and TLS handshakes included; CPU is the user and
# system time of those processes. The client's process leaves as soon as its upload is done,
# without tearing Qt down (see snapvale_upload_bench). Prints each upload, the medians of
# throughput and of CPU seconds per GiB and their ratios (also against curl's upload step alone,
# for comparison), and how much the client's resident memory grew during its uploads. Targets: over HTTPS and HTTP at least 0.95 of curl's throughput, over HTTPS
# at most 1.2 times its CPU per GiB; memory growth under 16 MiB.
#
# The service keeps its files in memory (/dev/shm) where there is one: on a disk, the writing back
# of one upload's gibibyte slows the next upload down, whichever program sends it. Every stored
# file is removed before the next upload for the same reason.
#   SNAPVALE_BUILD_DIR          build folder (default build/ of the project)
#   SNAPVALE_BENCH_UPLOAD_MB    size of the file in MiB (default 1024)
#   SNAPVALE_BENCH_ROUNDS       rounds, one upload of each program and scheme per round (default 3)
#   SNAPVALE_BENCH_SERVICE_DIR  where the service keeps its files (default /dev/shm, else /tmp)
set -euo pipefail
export LC_ALL=C
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${SNAPVALE_BUILD_DIR:-$root/build}
service_bin=$build/server/nimbo-reference
client_bin=$build/bench/upload/snapvale_upload_bench
certs=$build/tests/common/testcert
megabytes=${SNAPVALE_BENCH_UPLOAD_MB:-1024}
rounds=${SNAPVALE_BENCH_ROUNDS:-3}
service_parent=${SNAPVALE_BENCH_SERVICE_DIR:-}
if [ -z "$service_parent" ]; then
    service_parent=/tmp
    [ -d /dev/shm ] && [ -w /dev/shm ] && service_parent=/dev/shm
fi
for f in "$service_bin" "$client_bin" "$certs/ca.pem"; do
    [ -e "$f" ] || { echo "missing $f: build the project first" >&2; exit 2; }
done
command -v curl >/dev/null || { echo "curl is not installed" >&2; exit 2; }

work=$(mktemp -d)
service_dir=$(mktemp -d -p "$service_parent" snapvale-bench-service.XXXXXX)
service_pid=
cleanup() {
    exec 3>&- 2>/dev/null || true
    if [ -n "$service_pid" ]; then
        kill "$service_pid" 2>/dev/null || true
        wait "$service_pid" 2>/dev/null || true
    fi
    rm -rf "$work" "$service_dir"
}
trap cleanup EXIT

login=bench@example.com
password=bench
api_key=snapvale-bench-key
bytes=$((megabytes * 1024 * 1024))
# Real bytes, read from memory: both uploaders read the same file, and neither waits for the
# disk to read it.
head -c "$bytes" /dev/urandom >"$service_dir/upload.bin"
ln -s "$service_dir/upload.bin" "$work/upload.bin"

mkfifo "$work/control"
"$service_bin" --data "$service_dir" --port 0 \
    --cert "$certs/server.pem" --key "$certs/server.key" --api-key "$api_key" \
    --account "$login:$password:$((bytes * (4 * rounds + 3))):$((bytes * 2))" --control-stdin \
    <"$work/control" >"$work/service.out" 2>"$work/service.err" &
service_pid=$!
exec 3>"$work/control" # keeps the service's input open while it runs
for _ in $(seq 100); do
    grep -qx ready "$work/service.out" 2>/dev/null && break
    sleep 0.1
done
grep -qx ready "$work/service.out" || { cat "$work/service.err" >&2; exit 1; }
# One port speaks both schemes: the client signs in over https and uploads over http there.
port=$(sed -n 's/^port //p' "$work/service.out")

# Timestamps come from bash itself ($EPOCHREALTIME, with a point under LC_ALL=C): no process is
# started to read the clock.
# curl: what a user's script does with the same service: sign in over the XML form, over HTTPS as
# the client always does, then send the same multipart form the client sends, over the scheme of
# the round. Both steps are timed, as the client's process signs in too; the upload alone is
# reported beside it.
digest=$(printf '%s%s' "$login" "$password" | md5sum | cut -d' ' -f1)
sign_in_form="<request><api_key>$api_key</api_key><action>authorization</action><login>$login</login><password>$digest</password><method>md5</method></request>"
upload_with_curl() { # scheme -> "seconds cpu-seconds upload-seconds upload-cpu-seconds"
    local start signed end reply token=
    start=$EPOCHREALTIME
    /usr/bin/time -f "%U %S" -o "$work/curl-sign-in.cpu" curl -sS --cacert "$certs/ca.pem" \
        -o "$work/curl-sign-in.reply" --data "$sign_in_form" "https://127.0.0.1:$port/api/1.0/xml"
    reply=$(<"$work/curl-sign-in.reply")
    [[ $reply =~ \<auth_token\>([^<]+)\</auth_token\> ]] && token=${BASH_REMATCH[1]}
    [ -n "$token" ] || { echo "curl could not sign in: $reply" >&2; exit 1; }
    signed=$EPOCHREALTIME
    /usr/bin/time -f "%U %S" -o "$work/curl.cpu" curl -sS --cacert "$certs/ca.pem" \
        -o "$work/curl.reply" -F action=file_upload \
        -F "sfile=@$work/upload.bin;type=application/octet-stream" -F description= -F agree=1 \
        "$1://127.0.0.1:$port/api/1.0/upload/$token/0"
    end=$EPOCHREALTIME
    grep -q upload_ok "$work/curl.reply" || { echo "curl upload refused: $(cat "$work/curl.reply")" >&2; exit 1; }
    awk -v a="$start" -v b="$signed" -v c="$end" 'BEGIN { printf "%.3f %.3f\n", c - a, c - b }' |
        { read -r seconds upload_seconds
          echo "$seconds $(cat "$work/curl-sign-in.cpu" "$work/curl.cpu" | awk '{ s += $1 + $2 } END { printf "%.3f", s }')" \
              "$upload_seconds $(awk '{ printf "%.3f", $1 + $2 }' "$work/curl.cpu")"; }
}

mkdir -p "$work/home/config" "$work/home/data"
upload_with_client() { # scheme -> "seconds cpu-seconds"
    local start end
    start=$EPOCHREALTIME
    XDG_CONFIG_HOME=$work/home/config XDG_DATA_HOME=$work/home/data QT_QPA_PLATFORM=offscreen \
        /usr/bin/time -f "%U %S" -o "$work/client.cpu" \
        "$client_bin" "127.0.0.1:$port" "$api_key" "$certs/ca.pem" \
        "$login" "$password" "$work/upload.bin" "$1" >"$work/client.out" 2>"$work/client.err" ||
        { cat "$work/client.err" >&2; exit 1; }
    end=$EPOCHREALTIME
    sed -n 's/^rss-growth-bytes //p' "$work/client.out" >>"$work/growth"
    echo "$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')" \
        "$(awk '{ printf "%.3f", $1 + $2 }' "$work/client.cpu")"
}

: >"$work/growth"
: >"$work/results"
# The service's first upload is slower, whoever sends it: that one is not counted.
upload_with_curl http >/dev/null
rm -f "$service_dir"/files/*
for round in $(seq "$rounds"); do
    for scheme in http https; do
        for who in client curl; do
            # The first of the pair changes every round.
            if [ $((round % 2)) -eq 0 ]; then who=$([ "$who" = client ] && echo curl || echo client); fi
            read -r seconds cpu upload_seconds upload_cpu < <(upload_with_$who "$scheme")
            rm -f "$service_dir"/files/*
            echo "$scheme $who $seconds $cpu ${upload_seconds:-$seconds} ${upload_cpu:-$cpu}" >>"$work/results"
            printf "  round %d %-5s %-6s %8.3f s  %8.1f MiB/s  %6.2f s CPU" "$round" "$scheme" \
                "$who:" "$seconds" "$(awk -v mb="$megabytes" -v s="$seconds" 'BEGIN { print mb / s }')" "$cpu"
            [ -n "$upload_seconds" ] && printf "   (upload alone %.3f s, %.2f s CPU)" "$upload_seconds" "$upload_cpu"
            printf "\n"
        done
    done
done

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
pick() { awk -v s="$1" -v w="$2" -v c="$3" '$1 == s && $2 == w { print $c }' "$work/results" | median; }
growth=$(sort -g "$work/growth" | tail -1)

status=0
for scheme in http https; do
    awk -v mb="$megabytes" -v s="$scheme" -v n="$rounds" \
        -v c="$(pick "$scheme" client 3)" -v k="$(pick "$scheme" curl 3)" \
        -v cc="$(pick "$scheme" client 4)" -v kc="$(pick "$scheme" curl 4)" \
        -v ku="$(pick "$scheme" curl 5)" -v kuc="$(pick "$scheme" curl 6)" 'BEGIN {
        gib = mb / 1024
        ratio = k / c
        cpu = cc / kc
        want = 0.95
        printf "upload of %d MiB over %s into the reference service, whole processes, median of %d rounds\n", mb, s, n
        printf "  client, signing in and uploading: %8.3f s  %8.1f MiB/s  %6.2f CPU s/GiB\n", c, mb / c, cc / gib
        printf "  curl, signing in and uploading:   %8.3f s  %8.1f MiB/s  %6.2f CPU s/GiB\n", k, mb / k, kc / gib
        printf "  curl, uploading alone:            %8.3f s  %8.1f MiB/s  %6.2f CPU s/GiB\n", ku, mb / ku, kuc / gib
        printf "  throughput ratio client/curl: %.2f (target >= %.2f) %s; against curl uploading alone %.2f\n", ratio, want, (ratio >= want ? "met" : "MISSED"), ku / c
        ok = ratio >= want
        if (s == "https") {
            printf "  CPU per GiB ratio client/curl: %.2f (target <= 1.2) %s; against curl uploading alone %.2f\n", cpu, (cpu <= 1.2 ? "met" : "MISSED"), cc / kuc
            ok = ok && cpu <= 1.2
        } else {
            printf "  CPU per GiB ratio client/curl: %.2f; against curl uploading alone %.2f\n", cpu, cc / kuc
        }
        exit ok ? 0 : 1
    }' || status=1
done
awk -v g="$growth" 'BEGIN {
    printf "client resident memory growth: %.1f MiB (target < 16) %s\n", g / 1048576, (g < 16 * 1048576 ? "met" : "MISSED")
    exit g < 16 * 1048576 ? 0 : 1
}' || status=1
exit $status
