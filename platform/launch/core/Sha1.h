// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <string>

// SHA-1 (FIPS 180-4) of a byte string. Not for security: it names the running instance's
// address after the program's path, and has to give the toolkit's QCryptographicHash result so
// that every build of the launch agrees on that name.
class Sha1
{
public:
    using Digest = std::array<std::uint8_t, 20>;

    static Digest digest(const std::string &bytes);
    // The digest as 40 lower-case hexadecimal digits.
    static std::string hex(const std::string &bytes);
};
