#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The cipher's initial tables are the first 1042 32-bit words of pi's fractional part in
hexadecimal: 18 round subkeys, then four substitution tables of 256 words each.

Run with --cpp to print the table as the C++ initialiser kept in client/Blowfish.cpp; the
reference test imports pi_fraction_words() to check that table digit by digit."""

import sys

WORD_COUNT = 18 + 4 * 256


def pi_fraction_words(count=WORD_COUNT):
    # Machin's formula in integer fixed point, with 64 guard bits against truncation error.
    bits = count * 32 + 64
    one = 1 << bits

    def arctan_inverse(x):
        total = term = one // x
        x2 = x * x
        n = 1
        sign = -1
        while term:
            term //= x2
            total += sign * (term // (2 * n + 1))
            sign = -sign
            n += 1
        return total

    pi = 4 * (4 * arctan_inverse(5) - arctan_inverse(239))
    fraction = (pi - (3 << bits)) >> 64
    return [(fraction >> (32 * (count - 1 - i))) & 0xFFFFFFFF for i in range(count)]


def cpp_initialiser():
    words = pi_fraction_words()
    lines = ["const quint32 initialP[18] = {"]
    for row in range(0, 18, 6):
        lines.append("    " + ", ".join("0x%08X" % w for w in words[row:row + 6]) + ",")
    lines.append("};")
    lines.append("")
    lines.append("const quint32 initialS[4][256] = {")
    for box in range(4):
        lines.append("    {")
        base = 18 + 256 * box
        for row in range(0, 256, 7):
            chunk = words[base + row:base + min(row + 7, 256)]
            lines.append("        " + ", ".join("0x%08X" % w for w in chunk) + ",")
        lines.append("    },")
    lines.append("};")
    return "\n".join(lines)


if __name__ == "__main__":
    if "--cpp" in sys.argv[1:]:
        print(cpp_initialiser())
    else:
        print("usage: blowfish_pi.py --cpp", file=sys.stderr)
        sys.exit(2)
