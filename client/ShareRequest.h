// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The texts of the public-share exchange, built from plain values (no network, no settings).
namespace ShareRequest {

// The share request written out in full (the API key item stays even when the key is empty;
// password, message and e-mail list are always empty):
// scheme + main host + "/api/1.0/rest?action=public_share&api_key=" + key + "&auth_token=" +
// token + "&target=file&target_id=" + file id + "&password=&message=&emails="
QString url(const QString &mainHost, bool https, const QString &apiKey, const QString &token,
            const QString &fileId);

// scheme + main host + "/shared/" + public name
QString publicLink(const QString &mainHost, bool https, const QString &publicName);

// Longest link given to the user. Real links are a few dozen characters; the cap keeps a hostile
// name off the clipboard and out of the settings file.
constexpr int maxLinkLength = 2048;

// Whether the public name makes a link the user may be given (clipboard, recent uploads, the
// browser): publicLink() of it is one line of at most maxLinkLength printable ASCII characters, a
// valid http or https address, and the name is one non-empty path segment below "/shared/" (no
// "/", "\\", "?", "#", ".", ".."), so the link leads to the shared file and nowhere else.
bool isAcceptableName(const QString &mainHost, bool https, const QString &publicName);

} // namespace ShareRequest
