// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// The texts of a multipart upload, built from plain values (no network, no settings).
//
// The body the service receives is header(), the file's bytes unchanged, then footer(). Its
// shape is fixed by the service's upload form, quirks included: after the file part the separator
// stands twice (an empty part without headers follows the file), the description is empty and
// the local path travels as the file name.
namespace UploadRequest {

using Header = QPair<QByteArray, QByteArray>;

// scheme + upload host + "/api/1.0/upload/" + session token + "/" + folder identifier
QString url(const QString &uploadHost, bool https, const QString &token, const QString &folderId);

// Random bytes a boundary is made of: 128 bits from the system's cryptographic source. The
// boundary must never occur in the file, and nobody can choose a file to hit one drawn fresh for
// each upload; a short or predictable one cuts a file short at the first line that matches it.
constexpr int boundaryEntropyBytes = 16;

// "--" followed by `entropy` in lower-case hexadecimal (32 digits for 16 bytes).
QByteArray boundary(const QByteArray &entropy);
// A boundary of fresh random bytes, for one upload.
QByteArray newBoundary();

// The request headers in the order they are set. `host` is the host of the upload address as
// encoded there; `domain` is the service's bare domain named in the Referer.
QList<Header> headers(const QByteArray &host, const QString &domain, const QByteArray &boundary);

// Everything served before the file's bytes; `path` is the local path as it was queued, as UTF-8.
// A double quote, CR or LF would end the file name or its header line early, and a backslash is a
// path separator to the service; they travel percent-encoded (%22, %0D, %0A, %5C), and so does
// "%" itself (%25), so the service decodes every name back exactly.
QByteArray bodyHeader(const QByteArray &boundary, const QString &path);

// The file-name text of bodyHeader() for `path`, without its quotes.
QByteArray fileNameParameter(const QString &path);

// Everything served after the file's bytes.
QByteArray bodyFooter(const QByteArray &boundary);

} // namespace UploadRequest
