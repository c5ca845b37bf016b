// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

// The texts of a service request, built from plain values (no network, no settings).
namespace RequestBuilder {

// scheme + host + "/api/1.0", then "/rest" (kind 1) or "/xml" (kind 2) or nothing (any other
// kind), then "/" + suffix when the suffix is not empty.
QString apiUrl(const QString &host, bool https, int kind, const QString &suffix = QString());

// The "key=value" items of a request in one of two forms:
//   kind 1: the non-empty items joined with "&" in list order (an empty item, such as a missing
//           API key, leaves no separator behind);
//   kind 2: a document <request> with one child element per non-empty item, named by the text
//           before the first "=" and holding the text up to the next "=", indented by one space;
//   other kinds: empty.
// Values are inserted as they are, not percent-encoded: the service reads them that way. Every
// item is wiped once it has been used.
QString buildParams(QStringList params, int kind);

// "api_key=" + key, or empty when there is no key.
QString apiKeyParam(const QString &key);

// What the service accepts instead of a password: MD5 of the login name immediately followed by
// the password, as Latin-1 bytes, in 32 lowercase hexadecimal characters.
QString loginDigest(const QString &login, const QString &password);

} // namespace RequestBuilder
