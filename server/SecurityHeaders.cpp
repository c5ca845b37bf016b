// SPDX-License-Identifier: GPL-3.0-or-later
#include "SecurityHeaders.h"

#include <algorithm>
#include <iterator>

namespace {
void addIfAbsent(httplib::Response &res, const char *name, const char *value)
{
    if (!res.has_header(name))
        res.set_header(name, value);
}
} // namespace

void SecurityHeaders::addTo(httplib::Response &res, bool https)
{
    addIfAbsent(res, "X-Content-Type-Options", "nosniff");
    addIfAbsent(res, "Content-Security-Policy", pagePolicy);
    // For browsers that predate frame-ancestors.
    addIfAbsent(res, "X-Frame-Options", "DENY");
    // A share link is the only key to its file: it must not travel to the next site.
    addIfAbsent(res, "Referrer-Policy", "no-referrer");
    if (https)
        addIfAbsent(res, "Strict-Transport-Security", "max-age=31536000");
}

void SecurityHeaders::forSharedFile(httplib::Response &res)
{
    res.set_header("Content-Security-Policy", sharedFilePolicy);
}

bool SecurityHeaders::showsInline(const std::string &mimeType)
{
    static const char *const passive[] = {"image/png", "image/jpeg",  "image/gif",
                                          "image/bmp", "image/webp",  "image/svg+xml",
                                          "video/mp4", "video/x-flv", "text/plain"};
    return std::any_of(std::begin(passive), std::end(passive),
                       [&](const char *type) { return mimeType == type; });
}
