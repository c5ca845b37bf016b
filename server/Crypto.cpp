// SPDX-License-Identifier: GPL-3.0-or-later
#include "Crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace {

// Wraps OpenSSL digests, key derivation and random numbers, and adds two UTF-8 helpers written by
// hand. The functions keep no state between calls; strings serve as byte containers, so they may
// hold zero bytes. Both hex digests go through digestHex(), and randomHex() and randomAlnum() draw
// from randomBytes(). A failed digest, derivation or random draw throws std::runtime_error instead
// of returning a partial result.
std::string digestHex(const EVP_MD *md, const std::string &bytes)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), out, &length, md, nullptr) != 1)
        throw std::runtime_error("digest failed");
    static const char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += hex[out[i] >> 4];
        text += hex[out[i] & 15];
    }
    return text;
}

} // namespace

std::string Crypto::md5Hex(const std::string &bytes)
{
    return digestHex(EVP_md5(), bytes);
}

std::string Crypto::sha256Hex(const std::string &bytes)
{
    return digestHex(EVP_sha256(), bytes);
}

std::string Crypto::passwordHash(const std::string &secret, const std::string &salt)
{
    unsigned char out[32];
    // The result is 32 raw bytes, not text. The 20000 rounds, SHA-256 and the output size all
    // shape it, so changing one of them makes hashes stored earlier stop matching.
    if (PKCS5_PBKDF2_HMAC(secret.data(), static_cast<int>(secret.size()),
                          reinterpret_cast<const unsigned char *>(salt.data()),
                          static_cast<int>(salt.size()), 20000, EVP_sha256(), sizeof out, out) != 1)
        throw std::runtime_error("PBKDF2 failed");
    return std::string(reinterpret_cast<char *>(out), sizeof out);
}

std::string Crypto::randomBytes(std::size_t count)
{
    std::string bytes(count, '\0');
    // A count of 0 skips the generator and returns an empty string.
    if (count &&
        RAND_bytes(reinterpret_cast<unsigned char *>(&bytes[0]), static_cast<int>(count)) != 1)
        throw std::runtime_error("no random bytes");
    return bytes;
}

// Two digits per byte, so 16 bytes give 32 characters.
std::string Crypto::randomHex(std::size_t bytes)
{
    static const char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned char c : randomBytes(bytes)) {
        text += hex[c >> 4];
        text += hex[c & 15];
    }
    return text;
}

std::string Crypto::randomAlnum(std::size_t length)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string text;
    // Rejected bytes leave a draw short, so further draws follow until the text is full. Byte 200
    // gives 200 % 62 = 14, the letter O; byte 250 is thrown away.
    while (text.size() < length) {
        for (unsigned char c : randomBytes(length)) {
            // 248 = 4 * 62: rejecting the rest keeps every character equally likely.
            if (c < 248 && text.size() < length)
                text += alphabet[c % 62];
        }
    }
    return text;
}

std::string Crypto::base64(const std::string &bytes)
{
    // Four characters per started group of three bytes, plus one for the terminating zero that
    // EVP_EncodeBlock() writes: 5 bytes need 4 * 2 + 1 = 9. The returned length, 8 here, leaves
    // the zero out, and resize() drops it.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(&out[0]),
                                       reinterpret_cast<const unsigned char *>(bytes.data()),
                                       static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(length));
    return out;
}

bool Crypto::equalConstantTime(const std::string &a, const std::string &b)
{
    // CRYPTO_memcmp() needs equal lengths, so these are compared first. Its running time does not
    // depend on where the contents differ; a difference in length does return early.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string Crypto::utf8ToLatin1(const std::string &utf8)
{
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        // The lead byte alone decides the length, so the input should be valid UTF-8, which
        // isValidUtf8() can tell.
        std::size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
        unsigned int code = c;
        // Only two-byte sequences can reach 0x80 to 0xff: C3 A9 gives (3 << 6) | 0x29 = 0xe9.
        // Longer or cut-off ones get 0x100, just past Latin-1, and so become one '?' each.
        if (length == 2 && i + 1 < utf8.size())
            code = ((c & 0x1fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3fu);
        else if (length > 1)
            code = 0x100;
        out += code <= 0xff ? static_cast<char>(code) : '?';
        i += length;
    }
    return out;
}

bool Crypto::isValidUtf8(const std::string &text)
{
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        unsigned int code = 0;
        if (c < 0x80) {
            length = 1;
            code = c;
        } else if ((c >> 5) == 6) {
            length = 2;
            code = c & 0x1fu;
        } else if ((c >> 4) == 14) {
            length = 3;
            code = c & 0x0fu;
        } else if ((c >> 3) == 30) {
            length = 4;
            code = c & 0x07u;
        } else {
            return false;
        }
        // Has to come before the loop below, which reads the following bytes without a bounds
        // check.
        if (i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next >> 6) != 2)
                return false;
            code = (code << 6) | (next & 0x3fu);
        }
        // The smallest code point that needs each length, indexed by length. It refuses overlong
        // forms: C0 80 decodes to 0, below the 0x80 for two bytes.
        static const unsigned int minimum[] = {0, 0, 0x80, 0x800, 0x10000};
        // Also refuses surrogates (ED A0 80 decodes to 0xd800) and values past the end of Unicode
        // (F4 90 80 80 decodes to 0x110000).
        if (code < minimum[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
        i += length;
    }
    return true;
}
