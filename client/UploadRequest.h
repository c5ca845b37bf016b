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

// "--" followed by the decimal value of `random` (the toolkit's generator gives 0 to 32767).
QByteArray boundary(int random);

// The request headers in the order they are set. `host` is the host of the upload address as
// encoded there; `domain` is the service's bare domain named in the Referer.
QList<Header> headers(const QByteArray &host, const QString &domain, const QByteArray &boundary);

// Everything served before the file's bytes; `path` is the local path as it was queued (a double
// quote, CR or LF in it is written as %22, %0D, %0A so it cannot end the file name early).
QByteArray bodyHeader(const QByteArray &boundary, const QString &path);

// Everything served after the file's bytes.
QByteArray bodyFooter(const QByteArray &boundary);

} // namespace UploadRequest
