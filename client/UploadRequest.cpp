// SPDX-License-Identifier: GPL-3.0-or-later
#include "UploadRequest.h"

namespace {

const QByteArray crlf("\r\n");

// CRLF "--" boundary CRLF: ends one part and opens the next.
QByteArray separator(const QByteArray &boundary)
{
    return crlf + "--" + boundary + crlf;
}

// A path may hold characters that would end the quoted file name or the part's header line;
// they are written as percent escapes, as browsers do in form posts. Other paths go unchanged.
QByteArray quotedName(const QString &path)
{
    QByteArray name = path.toUtf8();
    name.replace('"', "%22").replace('\r', "%0D").replace('\n', "%0A");
    return name;
}

} // namespace

QString UploadRequest::url(const QString &uploadHost, bool https, const QString &token,
                           const QString &folderId)
{
    return (https ? QStringLiteral("https://") : QStringLiteral("http://")) + uploadHost +
           QStringLiteral("/api/1.0/upload/") + token + QLatin1Char('/') + folderId;
}

QByteArray UploadRequest::boundary(int random)
{
    return "--" + QByteArray::number(random);
}

QList<UploadRequest::Header> UploadRequest::headers(const QByteArray &host, const QString &domain,
                                                    const QByteArray &boundary)
{
    // The service's upload form was written for one browser; it is sent the same head.
    return {
        {"Host", host},
        {"User-Agent", "Mozilla/5.0 (Windows; U; Windows NT 5.1; ru; rv:1.9.1.3) Gecko/20090824 "
                       "Firefox/3.5.3 (.NET CLR 3.5.30729)"},
        {"Accept", "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8"},
        {"Accept-Language", "en-us;q=0.7,en;q=0.3"},
        {"Accept-Encoding", "gzip,deflate"},
        {"Accept-Charset", "windows-1251,utf-8;q=0.7,*;q=0.7"},
        {"Keep-Alive", "300"},
        {"Connection", "keep-alive"},
        {"Referer", "https://" + domain.toUtf8()},
        {"Content-Type", "multipart/form-data; boundary=" + boundary},
    };
}

QByteArray UploadRequest::bodyHeader(const QByteArray &boundary, const QString &path)
{
    return "--" + boundary + crlf + "Content-Disposition: form-data; name=\"action\"" + crlf +
           crlf + "file_upload" + separator(boundary) +
           "Content-Disposition: form-data; name=\"sfile\"; filename=\"" + quotedName(path) + "\"" +
           crlf + "Content-Type: application/octet-stream" + crlf + crlf;
}

QByteArray UploadRequest::bodyFooter(const QByteArray &boundary)
{
    return separator(boundary) + separator(boundary) +
           "Content-Disposition: form-data; name=\"description\"" + crlf + crlf +
           separator(boundary) + "Content-Disposition: form-data; name=\"agree\"" + crlf + crlf +
           "1" + crlf + "--" + boundary + "--" + crlf;
}
