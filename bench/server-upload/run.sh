#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Uploads 1 GiB of random bytes with curl into the reference service over loopback, through the
# port clients use (the one that speaks HTTP and HTTPS), and reports the rate and the service's
# peak resident memory, which must stay under 64 MiB because uploads are streamed to their file.
# The anchor is the same curl upload into a sink that only reads and discards the bytes; the
# ratio says how much of loopback speed the service keeps (target: at least 0.8). It also times
# the round trip of a 1,000-byte upload, request sent to answer read (target: at most 5 ms,
# median). The service's files live in memory (/dev/shm, where there is one), so that the disk
# does not set the pace. Exits with 1 when a target is missed. BENCH_UPLOAD_MIB picks the size.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${SNAPVALE_BUILD_DIR:-$root/build}
service_bin=$build/server/nimbo-reference
size_mib=${BENCH_UPLOAD_MIB:-1024}
limit_kib=$((64 * 1024))
[ -x "$service_bin" ] || bash "$root/scripts/build.sh" --target nimbo-reference >/dev/null

parent=${TMPDIR:-/tmp}
[ -d /dev/shm ] && [ -w /dev/shm ] && parent=/dev/shm
work=$(mktemp -d "$parent/server-upload.XXXXXX")
service_pid=
sink_pid=
cleanup() {
    [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null
    [ -n "$sink_pid" ] && kill "$sink_pid" 2>/dev/null && wait "$sink_pid" 2>/dev/null
    rm -rf "$work"
    return 0
}
trap cleanup EXIT

need_kib=$(( (2 * size_mib + 64) * 1024 ))
free_kib=$(df -Pk "$work" | awk 'NR==2 {print $4}')
if [ "$free_kib" -lt "$need_kib" ]; then
    echo "server-upload: needs $((need_kib / 1024)) MiB free in $work, has $((free_kib / 1024))" >&2
    exit 1
fi
# Real bytes (a sparse file would let the kernel hand out zero pages for free), read from memory.
head -c "$((size_mib * 1024 * 1024))" /dev/urandom >"$work/upload.bin"

bytes=$((size_mib * 1024 * 1024))
login=bench@example.com
password=bench
"$service_bin" --data "$work/data" --port 0 \
    --account "$login:$password:$((bytes * 2)):$((bytes * 2))" --api-key bench \
    >"$work/service.out" 2>"$work/service.err" &
service_pid=$!
for _ in $(seq 100); do grep -q '^ready' "$work/service.out" 2>/dev/null && break; sleep 0.1; done
port=$(awk '/^port/ {print $2}' "$work/service.out")
[ -n "$port" ] || { cat "$work/service.err" >&2; exit 1; }
digest=$(printf '%s%s' "$login" "$password" | md5sum | cut -d' ' -f1)
token=$(curl -s --max-time 20 "http://127.0.0.1:$port/api/1.0/xml" --data-binary \
    "<request><api_key>bench</api_key><action>authorization</action><login>$login</login><password>$digest</password><method>md5</method></request>" |
    sed -n 's:.*<auth_token>\([^<]*\)</auth_token>.*:\1:p')
[ -n "$token" ] || { echo "server-upload: sign-in failed" >&2; exit 1; }

upload() { # url -> "seconds bytes_per_second"
    curl -s --max-time 600 -H 'Expect:' -o "$work/reply" -w '%{time_total} %{speed_upload}' \
        -F action=file_upload -F "sfile=@$work/upload.bin;type=application/octet-stream" \
        -F description= -F agree=1 "$1"
    echo
}

read -r service_time service_rate < <(upload "http://127.0.0.1:$port/api/1.0/upload/$token/0")
grep -q '<status>upload_ok</status>' "$work/reply" || {
    echo "server-upload: the service did not take the upload:" >&2
    cat "$work/reply" >&2
    exit 1
}
peak_kib=$(awk '/^VmHWM:/ {print $2}' "/proc/$service_pid/status")
stored=$(stat -c %s "$work/data/files/1")
[ "$stored" -eq "$bytes" ] || { echo "server-upload: stored $stored of $bytes bytes" >&2; exit 1; }
rm -f "$work/data/files/1"

# The round trip of a small upload: what a reply held back by Nagle's algorithm would stretch
# to some 40 ms. curl's own clock, from the start of the transfer to the last byte of the answer.
head -c 1000 /dev/urandom >"$work/small.bin"
small_times=()
for _ in $(seq 15); do
    t=$(curl -s --max-time 20 -H 'Expect:' -o "$work/reply" -w '%{time_total}' \
        -F action=file_upload -F "sfile=@$work/small.bin;type=application/octet-stream" \
        -F description= -F agree=1 "http://127.0.0.1:$port/api/1.0/upload/$token/0")
    grep -q '<status>upload_ok</status>' "$work/reply" || { echo "server-upload: small upload refused" >&2; exit 1; }
    small_times+=("$t")
done
small_ms=$(printf '%s\n' "${small_times[@]}" | sort -g | awk '{ v[NR] = $1 } END { printf "%.2f", v[int((NR + 1) / 2)] * 1000 }')
kill "$service_pid"; wait "$service_pid" 2>/dev/null || true; service_pid=
rm -rf "$work/data"

python3 - "$work/sink.port" <<'PY' &
import socket, sys
server = socket.socket()
server.bind(('127.0.0.1', 0))
server.listen(1)
with open(sys.argv[1] + '.tmp', 'w') as f:
    f.write(str(server.getsockname()[1]))
import os
os.rename(sys.argv[1] + '.tmp', sys.argv[1])
conn, _ = server.accept()
data = b''
while b'\r\n\r\n' not in data:
    data += conn.recv(65536)
head, _, rest = data.partition(b'\r\n\r\n')
length = next(int(l.split(b':')[1]) for l in head.split(b'\r\n') if l.lower().startswith(b'content-length:'))
left = length - len(rest)
buffer = bytearray(1 << 20)
while left > 0:
    n = conn.recv_into(buffer)
    if n == 0:
        break
    left -= n
conn.sendall(b'HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok')
conn.close()
PY
sink_pid=$!
for _ in $(seq 100); do [ -f "$work/sink.port" ] && break; sleep 0.05; done
read -r sink_time sink_rate < <(upload "http://127.0.0.1:$(cat "$work/sink.port")/")
wait "$sink_pid" 2>/dev/null || true; sink_pid=

missed=0
awk -v st="$service_time" -v sr="$service_rate" -v at="$sink_time" -v ar="$sink_rate" \
    -v peak="$peak_kib" -v size="$size_mib" -v small="$small_ms" 'BEGIN {
    printf "upload of %d MiB of random bytes over loopback with curl, through the shared port\n", size
    printf "  reference service: %.1f MB/s (%.2f s), peak resident memory %.1f MiB (target < 64 MiB)\n", sr / 1e6, st, peak / 1024
    printf "  anchor, discarding sink: %.1f MB/s (%.2f s)\n", ar / 1e6, at
    r = (ar > 0 ? sr / ar : 0)
    printf "  ratio service / anchor: %.2f (target >= 0.8) %s\n", r, (r >= 0.8 ? "met" : "MISSED")
    printf "  1,000-byte upload, round trip: %.2f ms median of 15 (target <= 5 ms) %s\n", small, (small <= 5 ? "met" : "MISSED")
    exit (r >= 0.8 && small <= 5) ? 0 : 1
}' || missed=1
if [ "$peak_kib" -ge "$limit_kib" ]; then
    echo "server-upload: peak resident memory over 64 MiB" >&2
    missed=1
fi
exit "$missed"
