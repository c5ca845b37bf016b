#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Independent view of zip archives for the tests, through Python's zipfile.

  zipcheck.py list ARCHIVE        entries as JSON (name, flags, method, mode, host, sizes, crc,
                                  SHA-256 and, for small entries, base64 contents); exit 2 when
                                  zipfile cannot read the archive or an entry fails its CRC
  zipcheck.py names ARCHIVE        entry names only, one a line, then the last entry's contents
  zipcheck.py make ARCHIVE LAYOUT   writes an archive described by the JSON file LAYOUT:
                                  {"stream": bool, "comment": str, "entries": [{"name": str,
                                  "data": base64, "method": "stored"|"deflated",
                                  "mode": int, "kind": "file"|"dir"|"link"}]}
                                  With "stream" the archive is written to an unseekable
                                  stream, which makes zipfile use data descriptors.
"""
import base64
import hashlib
import json
import stat
import sys
import zipfile


class Unseekable:
    def __init__(self, f):
        self.f = f

    def write(self, b):
        return self.f.write(b)

    def flush(self):
        self.f.flush()


def list_archive(path):
    out = []
    with zipfile.ZipFile(path) as z:
        for info in z.infolist():
            data = z.read(info)
            out.append({
                "name": info.filename,
                "is_dir": info.is_dir(),
                "flags": info.flag_bits,
                "method": info.compress_type,
                "host": info.create_system,
                "mode": info.external_attr >> 16,
                "size": info.file_size,
                "compressed": info.compress_size,
                "crc": info.CRC,
                "sha256": hashlib.sha256(data).hexdigest(),
                "data": base64.b64encode(data).decode() if len(data) <= 65536 else None,
                "date_time": list(info.date_time),
            })
    json.dump(out, sys.stdout)


def list_names(path):
    with zipfile.ZipFile(path) as z:
        infos = z.infolist()
        for info in infos:
            print(info.filename)
        if infos:
            sys.stdout.buffer.write(z.read(infos[-1]))


def make_archive(path, layout_path):
    with open(layout_path) as f:
        layout = json.load(f)
    raw = open(path, "wb")
    target = Unseekable(raw) if layout.get("stream") else raw
    with zipfile.ZipFile(target, "w") as z:
        if layout.get("comment"):
            z.comment = layout["comment"].encode()
        for e in layout["entries"]:
            info = zipfile.ZipInfo(e["name"], date_time=(2020, 5, 17, 12, 30, 0))
            kind = e.get("kind", "file")
            perm = e.get("mode", 0o644)
            if kind == "dir":
                info.external_attr = ((stat.S_IFDIR | perm) << 16) | 0x10
            elif kind == "link":
                info.external_attr = (stat.S_IFLNK | 0o777) << 16
            else:
                info.external_attr = (stat.S_IFREG | perm) << 16
            info.create_system = 3
            info.compress_type = (zipfile.ZIP_DEFLATED if e.get("method") == "deflated"
                                  else zipfile.ZIP_STORED)
            z.writestr(info, base64.b64decode(e.get("data", "")))
    raw.close()


def main():
    try:
        if sys.argv[1] == "list":
            list_archive(sys.argv[2])
        elif sys.argv[1] == "names":
            list_names(sys.argv[2])
        elif sys.argv[1] == "make":
            make_archive(sys.argv[2], sys.argv[3])
        else:
            sys.exit(__doc__)
    except (zipfile.BadZipFile, zipfile.LargeZipFile, OSError) as error:
        print(error, file=sys.stderr)
        sys.exit(2)


if __name__ == "__main__":
    main()
