// SPDX-License-Identifier: GPL-3.0-or-later
#include "RawHeadTracker.h"

#include "RequestRecorder.h"

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

namespace {

// Cuts a connection's byte stream into request heads and hands each well-formed one to the
// recorder. Bytes gather in head until a blank line ends it; finishHead then parses it and sets
// bodyLeft, which tells feed how many following bytes to skip. Pieces must arrive in stream order,
// split anywhere. Once gaveUp is set, all later input is ignored.
const std::size_t maxHead = 64 * 1024;

} // namespace

void RawHeadTracker::feed(const char *data, std::size_t size)
{
    while (size > 0 && !gaveUp) {
        if (bodyLeft > 0) {
            const std::size_t skip = static_cast<std::size_t>(
                std::min<long long>(bodyLeft, static_cast<long long>(size)));
            bodyLeft -= static_cast<long long>(skip);
            data += skip;
            size -= skip;
            continue;
        }
        head.append(data, size);
        size = 0;
        const auto end = head.find("\r\n\r\n");
        if (end == std::string::npos) {
            if (head.size() > maxHead)
                gaveUp = true;
            return;
        }
        const std::string rest = head.substr(end + 4);
        // Keeps the last header line's own CRLF, so each search for a line end in finishHead
        // succeeds.
        head.resize(end + 2);
        finishHead();
        head.clear();
        // The bytes after the head may be body or the next request; feeding them again lets the
        // new bodyLeft decide. rest is a copy, so clearing head does not touch it.
        if (!rest.empty())
            feed(rest.data(), rest.size());
        return;
    }
}

void RawHeadTracker::finishHead()
{
    std::vector<std::pair<std::string, std::string>> headers;
    const auto firstEnd = head.find("\r\n");
    const std::string requestLine = head.substr(0, firstEnd);
    std::size_t start = firstEnd + 2;
    bodyLeft = 0;
    while (start < head.size()) {
        const auto end = head.find("\r\n", start);
        const std::string line = head.substr(start, end - start);
        start = end + 2;
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string name = line.substr(0, colon);
        std::string value = line.substr(colon + 1);
        // A value of blanks only becomes empty, and an empty Content-Length makes stoll throw,
        // which ends the tracking.
        value.erase(0, value.find_first_not_of(" \t"));
        std::string lower;
        for (char c : name)
            lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower == "content-length") {
            try {
                bodyLeft = std::stoll(value);
            } catch (...) {
                gaveUp = true;
            }
        } else if (lower == "transfer-encoding") {
            // Without a length the next head cannot be found, but this one is still recorded
            // below.
            gaveUp = true;
        }
        headers.emplace_back(name, value);
    }
    const auto space1 = requestLine.find(' ');
    const auto space2 = requestLine.rfind(' ');
    if (space1 == std::string::npos || space2 == space1) {
        gaveUp = true;
        return;
    }
    // "POST /a HTTP/1.1" has its spaces at 4 and 7, so the target is the 2 characters from 5.
    recorder.recordRawHead(requestLine.substr(0, space1),
                           requestLine.substr(space1 + 1, space2 - space1 - 1), headers);
}
