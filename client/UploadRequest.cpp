// SPDX-License-Identifier: GPL-3.0-or-later
#include "UploadRequest.h"

#include <QRandomGenerator>

namespace {

// Builds the texts of one multipart upload: its address, its request headers and the bytes around
// the file. The same boundary has to go to headers(), bodyHeader() and bodyFooter(), since the
// receiver splits the body at the one the Content-Type names. The file's bytes follow bodyHeader()
// directly, and bodyFooter() brings the line break that ends them.
const QByteArray crlf("\r\n");

// CRLF "--" boundary CRLF: ends one part and opens the next.
QByteArray separator(const QByteArray &boundary)
{
    return crlf + "--" + boundary + crlf;
}

} // namespace

QString UploadRequest::url(const QString &uploadHost, bool https, const QString &token,
                           const QString &folderId)
{
    // The token and the folder identifier go in unchanged, so they must already be fit for a URL
    // path.
    return (https ? QStringLiteral("https://") : QStringLiteral("http://")) + uploadHost +
           QStringLiteral("/api/1.0/upload/") + token + QLatin1Char('/') + folderId;
}

QByteArray UploadRequest::boundary(const QByteArray &entropy)
{
    // These two dashes belong to the boundary itself; a delimiter line adds two more and so starts
    // with four.
    return "--" + entropy.toHex();
}

QByteArray UploadRequest::newBoundary()
{
    // 16 bytes make 4 words; the size has to stay a multiple of 4, or the division drops the
    // remainder.
    quint32 words[boundaryEntropyBytes / sizeof(quint32)];
    QRandomGenerator::system()->fillRange(words);
    return boundary(QByteArray(reinterpret_cast<const char *>(words), sizeof(words)));
}

QByteArray UploadRequest::fileNameParameter(const QString &path)
{
    // As browsers write a form's file name, plus "%" and the backslash, so that the escapes can
    // be undone without guessing. Everything else, other languages' letters included, goes as
    // UTF-8.
    QByteArray name;
    const QByteArray utf8 = path.toUtf8();
    name.reserve(utf8.size());
    // Going byte by byte is enough: in UTF-8 the bytes of a non-ASCII character are 0x80 or above
    // and match no case. The name a%22 becomes a%2522, which decodes back to a%22.
    for (const char c : utf8) {
        switch (c) {
        case '"':
            name += "%22";
            break;
        case '\r':
            name += "%0D";
            break;
        case '\n':
            name += "%0A";
            break;
        case '%':
            name += "%25";
            break;
        case '\\':
            name += "%5C";
            break;
        default:
            name += c;
        }
    }
    return name;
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
    // The first delimiter needs no line break before it, as the body starts here. The blank line
    // at the end closes the part's headers, so the next byte is the file's first.
    return "--" + boundary + crlf + "Content-Disposition: form-data; name=\"action\"" + crlf +
           crlf + "file_upload" + separator(boundary) +
           "Content-Disposition: form-data; name=\"sfile\"; filename=\"" + fileNameParameter(path) +
           "\"" + crlf + "Content-Type: application/octet-stream" + crlf + crlf;
}

QByteArray UploadRequest::bodyFooter(const QByteArray &boundary)
{
    // The description stays empty because the separator comes right after its blank line. The two
    // dashes after the last boundary close the whole body.
    return separator(boundary) + separator(boundary) +
           "Content-Disposition: form-data; name=\"description\"" + crlf + crlf +
           separator(boundary) + "Content-Disposition: form-data; name=\"agree\"" + crlf + crlf +
           "1" + crlf + "--" + boundary + "--" + crlf;
}
