// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <httplib.h>

#include <string>

// The headers that keep the service's origin to itself. Everything on the origin is either the
// service's own text (pages, replies, the version file, the avatar) or someone's upload shown
// through a share link; an upload must never run script there, and no page may be framed by
// another site or leak a share link through the Referer header.
class SecurityHeaders
{
public:
    // For the service's own pages: nothing loads, nothing runs, no framing.
    static constexpr const char *pagePolicy =
        "default-src 'none'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'";
    // For shared files: a sandbox without scripts (an opaque origin besides), and only the file
    // itself shows; inline styles stay so an image or text view looks as browsers draw it.
    static constexpr const char *sharedFilePolicy =
        "sandbox; default-src 'none'; img-src 'self' data:; media-src 'self'; "
        "style-src 'unsafe-inline'; frame-ancestors 'none'";

    // Adds to any answer the headers it does not set itself: nosniff, pagePolicy, no framing,
    // no referrer, and over HTTPS Strict-Transport-Security.
    static void addTo(httplib::Response &res, bool https);

    // A shared file's policy (sharedFilePolicy), set before addTo so it is the only one.
    static void forSharedFile(httplib::Response &res);

    // Raster images, SVG (its script kept off by the sandbox), video and plain text show
    // inline; anything else (PDF, XML, archives, unknown types) goes as an attachment, so no
    // other kind of document or plugin opens on the service's origin.
    static bool showsInline(const std::string &mimeType);
};
