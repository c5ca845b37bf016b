#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks the program's cipher against an independent Blowfish (pycryptodome) on random keys
and data, and its initial tables against pi's hexadecimal digits.

usage: tst_cipher_reference.py <cipher_probe executable> <client/Blowfish.cpp>"""

import os
import random
import re
import subprocess
import sys

try:
    from Cryptodome.Cipher import Blowfish  # Debian's python3-pycryptodome
except ImportError:
    from Crypto.Cipher import Blowfish

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from blowfish_pi import pi_fraction_words, WORD_COUNT  # noqa: E402

CASES = 300


def swap_halves(data):
    """Our blocks hold little-endian halves; the reference works on big-endian ones."""
    return b"".join(data[i:i + 4][::-1] for i in range(0, len(data), 4))


def reference_encrypt(key, data):
    return swap_halves(Blowfish.new(key, Blowfish.MODE_ECB).encrypt(swap_halves(data)))


def check_tables(source_path):
    with open(source_path, encoding="utf-8") as source:
        text = source.read()
    start = text.index("initialP[18]")
    end = text.index("};", text.index("initialS[4][256]"))
    words = [int(w, 16) for w in re.findall(r"0x([0-9A-Fa-f]{8})", text[start:end])]
    if len(words) != WORD_COUNT:
        return ["initial tables hold %d words, expected %d" % (len(words), WORD_COUNT)]
    expected = pi_fraction_words()
    return ["initial word %d is %08X, pi gives %08X" % (i, w, e)
            for i, (w, e) in enumerate(zip(words, expected)) if w != e][:5]


def main():
    probe, source = sys.argv[1], sys.argv[2]
    failures = check_tables(source)

    rng = random.Random(20240607)
    requests, expectations = [], []
    for n in range(CASES):
        # The reference takes keys of 4 to 56 bytes.
        key = bytes(rng.randrange(256) for _ in range(rng.randint(4, 56)))
        data = bytes(rng.randrange(256) for _ in range(8 * rng.randint(1, 32)))
        requests.append("block %s %s" % (key.hex(), data.hex()))
        expectations.append(("block", key, data))
    for n in range(CASES // 3):
        # Key texts as the program uses them: machine keys, and non-ASCII texts whose UTF-8
        # bytes form the key (no NUL: the key text ends there).
        if n % 2:
            key_text = "%032x" % rng.getrandbits(128)
        else:
            key_text = "".join(chr(rng.choice([rng.randint(0x21, 0x7E),
                                               rng.randint(0xA0, 0x2FF),
                                               rng.randint(0x400, 0x4FF)]))
                               for _ in range(rng.randint(4, 18)))
        key = key_text.encode("utf-8")[:56]
        key = key.decode("utf-8", "ignore").encode("utf-8")
        if len(key) < 4:
            key = b"key!" + key
        data = bytes(rng.randrange(256) for _ in range(8 * rng.randint(1, 40)))
        requests.append("value %s %s" % (key.hex(), data.hex()))
        expectations.append(("value", key, data))

    result = subprocess.run([probe], input="\n".join(requests) + "\n", capture_output=True,
                            text=True, timeout=120)
    if result.returncode != 0:
        failures.append("probe exited with %d: %s" % (result.returncode, result.stderr))
    answers = result.stdout.splitlines()
    if len(answers) != len(requests):
        failures.append("probe answered %d of %d requests" % (len(answers), len(requests)))

    import base64
    for (kind, key, data), answer in zip(expectations, answers):
        first, _, second = answer.partition(" ")
        expected = reference_encrypt(key, data)
        if kind == "block":
            got = bytes.fromhex(first)
        else:
            got = base64.b64decode(first, validate=True)
            if base64.b64encode(got).decode() != first:
                failures.append("value under %s: not canonical base64" % key.hex())
        if got != expected:
            failures.append("%s under key %s, data %s: got %s, reference %s"
                            % (kind, key.hex(), data.hex(), got.hex(), expected.hex()))
        if bytes.fromhex(second) != data:
            failures.append("%s under key %s: decryption did not restore the data"
                            % (kind, key.hex()))

    for failure in failures[:20]:
        print("FAIL:", failure)
    if failures:
        print("%d failures" % len(failures))
        return 1
    print("PASS: initial tables equal pi's digits; %d block and %d value cases equal the "
          "reference" % (CASES, CASES // 3))
    return 0


if __name__ == "__main__":
    sys.exit(main())
