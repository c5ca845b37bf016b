// SPDX-License-Identifier: GPL-3.0-or-later
#include "CopiedFileList.h"

#include <cstddef>

namespace {

// Turns clipboard bytes into local paths, and paths into one UTF-16 text. paths() splits the data
// with lines(), skips the header its format allows and passes each remaining URI to localPath(),
// which checks the host and decodes the escapes. join() then converts each path with
// appendUtf16(). Unusable entries are dropped one by one, so a bad URI or path does not spoil the
// rest; only a missing Nautilus header rejects the whole list. The functions keep no state between
// calls.
std::vector<std::string> lines(const std::string &data)
{
    std::vector<std::string> result;
    std::size_t start = 0;
    while (start < data.size()) {
        std::size_t end = data.find('\n', start);
        if (end == std::string::npos) {
            end = data.size();
        }
        std::string line = data.substr(start, end - start);
        // Lines may end in CR LF, as RFC 2483 prescribes; a CR left in place would become part of
        // the file name.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        result.push_back(line);
        start = end + 1;
    }
    return result;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Folds only ASCII letters, whatever the locale; other bytes must match exactly.
bool equalsIgnoringCase(const std::string &a, const std::string &b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') {
            x = static_cast<char>(x - 'A' + 'a');
        }
        if (y >= 'A' && y <= 'Z') {
            y = static_cast<char>(y - 'A' + 'a');
        }
        if (x != y) {
            return false;
        }
    }
    return true;
}

} // namespace

std::vector<std::string> CopiedFileList::paths(Format format, const std::string &data,
                                               const std::string &hostName)
{
    std::vector<std::string> uris = lines(data);
    std::size_t first = 0;
    if (format == Format::NautilusText) {
        if (uris.empty() || uris.front() != "x-special/nautilus-clipboard") {
            return {};
        }
        first = 1;
    }
    // The verb is optional here: when it is absent, this line is already treated as a URI.
    if (format != Format::UriList && first < uris.size() &&
        (uris[first] == "copy" || uris[first] == "cut")) {
        ++first;
    }

    std::vector<std::string> result;
    for (std::size_t i = first; i < uris.size(); ++i) {
        const std::string &uri = uris[i];
        if (uri.empty() || (format == Format::UriList && uri.front() == '#')) {
            continue;
        }
        std::string path = localPath(uri, hostName);
        if (!path.empty()) {
            result.push_back(std::move(path));
        }
    }
    return result;
}

std::string CopiedFileList::localPath(const std::string &uri, const std::string &hostName)
{
    if (uri.size() < 5 || !equalsIgnoringCase(uri.substr(0, 5), "file:")) {
        return {};
    }
    std::string rest = uri.substr(5);
    // Tested before decoding, so a name with an escaped "%3F" or "%23" still passes.
    if (rest.find_first_of("?#") != std::string::npos) {
        return {};
    }
    if (rest.compare(0, 2, "//") == 0) {
        // For "//box/a%20b" the slash is at 5, the host is "box", and the erase below leaves
        // "/a%20b". With an empty host the slash is at 2.
        const std::size_t slash = rest.find('/', 2);
        if (slash == std::string::npos) {
            return {};
        }
        const std::string host = rest.substr(2, slash - 2);
        if (!host.empty() && !equalsIgnoringCase(host, "localhost") &&
            !(!hostName.empty() && equalsIgnoringCase(host, hostName))) {
            return {};
        }
        rest.erase(0, slash);
    }
    if (rest.empty() || rest.front() != '/') {
        return {};
    }

    std::string path;
    path.reserve(rest.size());
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '%') {
            path += rest[i];
            continue;
        }
        // Both digits must lie inside the string: "/%41" has size 4 and passes with i at 1, while
        // "/%4" is refused.
        if (i + 2 >= rest.size()) {
            return {};
        }
        const int high = hexValue(rest[i + 1]);
        const int low = hexValue(rest[i + 2]);
        if (high < 0 || low < 0) {
            return {};
        }
        // "%C3" gives 12 * 16 + 3 = 195. The result is a raw byte, not a character; whether the
        // bytes form valid UTF-8 is judged later, in appendUtf16().
        const char byte = static_cast<char>(high * 16 + low);
        // A zero byte would end the path early in any call that takes a C string.
        if (byte == '\0') {
            return {};
        }
        path += byte;
        i += 2;
    }
    return path;
}

std::u16string CopiedFileList::join(const std::vector<std::string> &paths)
{
    std::u16string text;
    for (const std::string &path : paths) {
        if (path.find(';') != std::string::npos) {
            continue;
        }
        std::u16string converted;
        if (!appendUtf16(path, converted)) {
            continue;
        }
        // The separator depends on what was already written, so a skipped path leaves no stray ";"
        // behind.
        if (!text.empty()) {
            text += u';';
        }
        text += converted;
    }
    return text;
}

bool CopiedFileList::appendUtf16(const std::string &utf8, std::u16string &out)
{
    // Built aside and appended at the end, so a failure halfway leaves `out` untouched.
    std::u16string converted;
    converted.reserve(utf8.size());
    const auto *bytes = reinterpret_cast<const unsigned char *>(utf8.data());
    const std::size_t size = utf8.size();
    std::size_t i = 0;
    while (i < size) {
        const unsigned char lead = bytes[i];
        char32_t value = 0;
        std::size_t length = 0;
        // The smallest value that needs this many bytes. C0 AF decodes to 0x2F, below 0x80, and is
        // refused as an overlong "/".
        char32_t minimum = 0;
        if (lead < 0x80) {
            value = lead;
            length = 1;
        } else if ((lead & 0xE0) == 0xC0) {
            value = lead & 0x1F;
            length = 2;
            minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            value = lead & 0x0F;
            length = 3;
            minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            value = lead & 0x07;
            length = 4;
            minimum = 0x10000;
        } else {
            return false;
        }
        if (i + length > size) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const unsigned char next = bytes[i + k];
            if ((next & 0xC0) != 0x80) {
                return false;
            }
            // Each following byte adds six bits: E2 82 AC grows from 0x2 over 0x82 to 0x20AC.
            value = (value << 6) | (next & 0x3F);
        }
        if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
            return false;
        }
        if (value >= 0x10000) {
            // Values above 0xFFFF become a surrogate pair: 0x1F600 leaves 0xF600, whose upper bits
            // 0x3D give D83D and whose lower ten bits 0x200 give DE00.
            value -= 0x10000;
            converted += static_cast<char16_t>(0xD800 + (value >> 10));
            converted += static_cast<char16_t>(0xDC00 + (value & 0x3FF));
        } else {
            converted += static_cast<char16_t>(value);
        }
        i += length;
    }
    out += converted;
    return true;
}
