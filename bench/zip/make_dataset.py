#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes the benchmark's mixed data set into DIR, the same bytes on every run:

  DIR/screenshots/   PNG screenshots (1920x1080: desktop, windows, text lines, a photo area)
  DIR/notes/         many small text files
  DIR/server.log     one large, well compressible log file

  make_dataset.py DIR [SCALE]   SCALE (default 1.0) multiplies the amounts.
"""
import os
import random
import struct
import sys
import zlib

WIDTH, HEIGHT = 1920, 1080


def png(path, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(b"\x00" + bytes(r) for r in rows)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 6)))
        f.write(chunk(b"IEND", b""))


def screenshot(rng):
    background = bytes(rng.randrange(256) for _ in range(3))
    rows = [bytearray(background * WIDTH) for _ in range(HEIGHT)]
    for _ in range(rng.randrange(3, 7)):
        x0, y0 = rng.randrange(0, WIDTH - 400), rng.randrange(0, HEIGHT - 300)
        w, h = rng.randrange(300, WIDTH - x0), rng.randrange(200, HEIGHT - y0)
        face = bytes((rng.randrange(200, 256),) * 3) * w
        bar = bytes(rng.randrange(256) for _ in range(3)) * w
        for y in range(y0, y0 + h):
            rows[y][x0 * 3:(x0 + w) * 3] = bar if y < y0 + 24 else face
        # Lines of "text": short dark runs on the window's face.
        for y in range(y0 + 40, y0 + h - 12, 18):
            x = x0 + 10
            while x < x0 + w - 60:
                run = rng.randrange(3, 40)
                for dy in range(9):
                    rows[y + dy][x * 3:(x + run) * 3] = bytes(
                        rng.randrange(0, 90) for _ in range(3)) * run
                x += run + rng.randrange(4, 12)
    # A photo or video still: noise that PNG cannot shrink much.
    px, py = rng.randrange(0, WIDTH - 640), rng.randrange(0, HEIGHT - 360)
    for y in range(py, py + 360):
        rows[y][px * 3:(px + 640) * 3] = rng.randbytes(640 * 3)
    return rows


WORDS = ("the of and to in is for on that with as was by at upload folder archive screen "
         "capture window region editor arrow text blur crop stamp share link public account "
         "tray icon hotkey settings option error network proxy retry queue file image video "
         "frame audio microphone record encode deflate inflate header entry").split()


def main():
    target = sys.argv[1]
    scale = float(sys.argv[2]) if len(sys.argv) > 2 else 1.0
    rng = random.Random(20111214)
    os.makedirs(os.path.join(target, "screenshots"), exist_ok=True)
    os.makedirs(os.path.join(target, "notes"), exist_ok=True)

    for i in range(max(1, int(40 * scale))):
        png(os.path.join(target, "screenshots", "Screenshot %03d.png" % i), screenshot(rng))

    for i in range(max(1, int(3000 * scale))):
        sub = os.path.join(target, "notes", "topic%02d" % (i % 30))
        os.makedirs(sub, exist_ok=True)
        words = [rng.choice(WORDS) for _ in range(rng.randrange(20, 3000))]
        with open(os.path.join(sub, "note%04d.txt" % i), "w") as f:
            for k in range(0, len(words), 12):
                f.write(" ".join(words[k:k + 12]) + "\n")

    size = int(200 * 1024 * 1024 * scale)
    with open(os.path.join(target, "server.log"), "w") as f:
        written, n = 0, 0
        levels = ("INFO", "INFO", "INFO", "DEBUG", "WARN", "ERROR")
        while written < size:
            lines = []
            for _ in range(1000):
                n += 1
                lines.append("2011-12-14 %02d:%02d:%02d.%03d %-5s [worker-%d] request %d %s %s "
                             "took %d ms\n" % (n // 3600000 % 24, n // 60000 % 60, n // 1000 % 60,
                                               n % 1000, rng.choice(levels), rng.randrange(8), n,
                                               rng.choice(WORDS), rng.choice(WORDS),
                                               rng.randrange(1, 900)))
            block = "".join(lines)
            f.write(block)
            written += len(block)


if __name__ == "__main__":
    main()
