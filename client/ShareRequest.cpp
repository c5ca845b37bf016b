// SPDX-License-Identifier: GPL-3.0-or-later
#include "ShareRequest.h"

#include <QUrl>

namespace {

// Builds the addresses of a public share by joining their parts as given, and decides whether a
// public name may become a link. The check runs on the result of publicLink itself, so it must get
// the same host, scheme and name as the link handed out.
QString scheme(bool https)
{
    return https ? QStringLiteral("https://") : QStringLiteral("http://");
}

} // namespace

QString ShareRequest::url(const QString &mainHost, bool https, const QString &apiKey,
                          const QString &token, const QString &fileId)
{
    return scheme(https) + mainHost + QStringLiteral("/api/1.0/rest?action=public_share&api_key=") +
           apiKey + QStringLiteral("&auth_token=") + token +
           QStringLiteral("&target=file&target_id=") + fileId +
           QStringLiteral("&password=&message=&emails=");
}

QString ShareRequest::publicLink(const QString &mainHost, bool https, const QString &publicName)
{
    return scheme(https) + mainHost + QStringLiteral("/shared/") + publicName;
}

bool ShareRequest::isAcceptableName(const QString &mainHost, bool https, const QString &publicName)
{
    // Dot segments are resolved away by URL readers: "/shared/.." would lead to "/".
    if (publicName.isEmpty() || publicName == QLatin1String(".") ||
        publicName == QLatin1String("..")) {
        return false;
    }
    const QString link = publicLink(mainHost, https, publicName);
    if (link.size() > maxLinkLength)
        return false;
    // Printable ASCII only: no line breaks, spaces, control or direction characters that would
    // make the text on the clipboard say something else than the address it holds.
    for (const QChar c : link) {
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7f)
            return false;
    }
    // Tested on the name alone, since the link has slashes of its own.
    for (const QChar c : publicName) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char('?') ||
            c == QLatin1Char('#'))
            return false;
    }
    // StrictMode rejects malformed text, such as a stray "%", where the default mode would repair
    // it.
    const QUrl url(link, QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty() &&
           url.scheme() == (https ? QLatin1String("https") : QLatin1String("http"));
}
