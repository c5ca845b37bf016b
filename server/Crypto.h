// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

// The few cryptographic primitives the service needs, over OpenSSL.
class Crypto
{
public:
    static std::string md5Hex(const std::string &bytes);
    static std::string sha256Hex(const std::string &bytes);
    // Slow salted hash used for stored sign-in secrets.
    static std::string passwordHash(const std::string &secret, const std::string &salt);
    static std::string randomBytes(std::size_t count);
    static std::string randomHex(std::size_t bytes);
    static std::string randomAlnum(std::size_t length);
    static std::string base64(const std::string &bytes);
    static bool equalConstantTime(const std::string &a, const std::string &b);
    // The client hashes the Latin-1 form of its texts: characters outside Latin-1 become '?'.
    static std::string utf8ToLatin1(const std::string &utf8);
    static bool isValidUtf8(const std::string &text);
};
