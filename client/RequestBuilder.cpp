// SPDX-License-Identifier: GPL-3.0-or-later
#include "RequestBuilder.h"

#include "SecretText.h"

#include <QCryptographicHash>
#include <QDomDocument>

QString RequestBuilder::apiUrl(const QString &host, bool https, int kind, const QString &suffix)
{
    QString url = (https ? QStringLiteral("https://") : QStringLiteral("http://")) + host +
                  QStringLiteral("/api/1.0");
    if (kind == 1)
        url += QStringLiteral("/rest");
    else if (kind == 2)
        url += QStringLiteral("/xml");
    if (!suffix.isEmpty())
        url += QLatin1Char('/') + suffix;
    return url;
}

QString RequestBuilder::buildParams(QStringList params, int kind)
{
    QString result;
    if (kind == 1) {
        for (QString &item : params) {
            if (item.isEmpty())
                continue;
            if (!result.isEmpty())
                result += QLatin1Char('&');
            result += item;
            SecretText::wipe(item);
        }
    } else if (kind == 2) {
        QDomDocument document;
        QDomElement request = document.createElement(QStringLiteral("request"));
        document.appendChild(request);
        for (QString &item : params) {
            if (item.isEmpty())
                continue;
            QStringList parts = item.split(QLatin1Char('='), Qt::KeepEmptyParts);
            if (parts.size() >= 2) {
                QDomElement element = document.createElement(parts.at(0));
                element.appendChild(document.createTextNode(parts.at(1)));
                request.appendChild(element);
            }
            for (QString &part : parts)
                SecretText::wipe(part);
            SecretText::wipe(item);
        }
        result = document.toString(1);
    }
    return result;
}

QString RequestBuilder::apiKeyParam(const QString &key)
{
    return key.isEmpty() ? QString() : QStringLiteral("api_key=") + key;
}

QString RequestBuilder::loginDigest(const QString &login, const QString &password)
{
    QByteArray bytes = (login + password).toLatin1();
    const QString digest =
        QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
    SecretText::wipe(bytes);
    return digest;
}
