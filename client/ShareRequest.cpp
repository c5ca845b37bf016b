// SPDX-License-Identifier: GPL-3.0-or-later
#include "ShareRequest.h"

namespace {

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
