// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

// Undoes percent escapes ("%2F" -> "/"); a '%' not followed by two hexadecimal digits stays as it
// is. Form bodies and query strings also write a space as '+'.
class PercentDecoding
{
public:
    static std::string decode(const std::string &text, bool plusIsSpace);
};
