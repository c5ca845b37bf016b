// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sha1.h"

namespace {

// Computes SHA-1 over a string held in memory. digest() feeds the whole 64-byte blocks to
// compress(), then a padded tail, and writes the five state words out as bytes; hex() turns these
// into text. The blocks must go in order, as each one starts from the state the previous one left.
std::uint32_t rotl(std::uint32_t x, int n)
{
    // n has to lie between 1 and 31, since a shift by 32 is undefined for a 32-bit value.
    return (x << n) | (x >> (32 - n));
}

void compress(std::uint32_t state[5], const std::uint8_t block[64])
{
    std::uint32_t w[80];
    for (int i = 0; i < 16; ++i)
        w[i] = std::uint32_t(block[4 * i]) << 24 | std::uint32_t(block[4 * i + 1]) << 16 |
               std::uint32_t(block[4 * i + 2]) << 8 | std::uint32_t(block[4 * i + 3]);
    // Each further word mixes four earlier ones, so the array has to be filled in rising order.
    for (int i = 16; i < 80; ++i)
        w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);

    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    for (int i = 0; i < 80; ++i) {
        std::uint32_t f;
        std::uint32_t k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5a827999;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ed9eba1;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8f1bbcdc;
        } else {
            f = b ^ c ^ d;
            k = 0xca62c1d6;
        }
        const std::uint32_t t = rotl(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = rotl(b, 30);
        b = a;
        a = t;
    }
    // The block's result is added to the state it started from, modulo 2^32.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
}

} // namespace

Sha1::Digest Sha1::digest(const std::string &bytes)
{
    std::uint32_t state[5] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};
    const auto *data = reinterpret_cast<const std::uint8_t *>(bytes.data());
    const std::size_t size = bytes.size();
    std::size_t done = 0;
    for (; size - done >= 64; done += 64)
        compress(state, data + done);

    // The tail, a 1 bit, zeros, and the length in bits as 64-bit big-endian: one block, or two
    // when fewer than 9 bytes are left in the first.
    std::uint8_t tail[128] = {};
    const std::size_t left = size - done;
    for (std::size_t i = 0; i < left; ++i)
        tail[i] = data[done + i];
    tail[left] = 0x80;
    // The 0x80 byte and the length need 9 bytes: with 55 left, 55 + 9 fills 64 exactly; with 56 a
    // second block is needed. An input of whole blocks still gets a tail of its own.
    const std::size_t tailSize = left < 56 ? 64 : 128;
    const std::uint64_t bits = std::uint64_t(size) * 8;
    for (int i = 0; i < 8; ++i)
        tail[tailSize - 1 - i] = std::uint8_t(bits >> (8 * i));
    compress(state, tail);
    if (tailSize == 128)
        compress(state, tail + 64);

    Digest out{};
    // The highest byte of each word comes first, whatever the machine's byte order.
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 4; ++j)
            out[std::size_t(4 * i + j)] = std::uint8_t(state[i] >> (24 - 8 * j));
    return out;
}

std::string Sha1::hex(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(40);
    for (const std::uint8_t byte : digest(bytes)) {
        out += digits[byte >> 4];
        out += digits[byte & 0x0f];
    }
    return out;
}
