// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProxySource.h"

#include <QUrl>

namespace {

QString firstSet(const QProcessEnvironment &environment, const QStringList &names)
{
    for (const QString &name : names) {
        const QString value = environment.value(name).trimmed();
        if (!value.isEmpty())
            return value;
    }
    return QString();
}

} // namespace

ProxySource::Setting ProxySource::fromOptionText(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    Setting setting;
    setting.host = parts.value(0);
    setting.port = parts.value(1);
    return setting;
}

ProxySource::Setting ProxySource::fromEnvironment(const QProcessEnvironment &environment,
                                                  bool https, const QStringList &serviceHosts)
{
    const QStringList names =
        https ? QStringList{QStringLiteral("https_proxy"), QStringLiteral("HTTPS_PROXY")}
              : QStringList{QStringLiteral("http_proxy"), QStringLiteral("HTTP_PROXY")};
    QString value = firstSet(environment, names);
    if (value.isEmpty())
        value = firstSet(environment, {QStringLiteral("all_proxy"), QStringLiteral("ALL_PROXY")});
    if (value.isEmpty())
        return Setting();

    const QString noProxy =
        firstSet(environment, {QStringLiteral("no_proxy"), QStringLiteral("NO_PROXY")});
    if (!noProxy.isEmpty() && !serviceHosts.isEmpty()) {
        bool allExcluded = true;
        for (const QString &host : serviceHosts)
            allExcluded = allExcluded && excluded(noProxy, host);
        if (allExcluded)
            return Setting();
    }

    if (!value.contains(QLatin1String("://")))
        value.prepend(QLatin1String("http://"));
    const QUrl url(value, QUrl::TolerantMode);
    Setting setting;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        setting.type = QNetworkProxy::HttpProxy;
    else if (scheme.startsWith(QLatin1String("socks")))
        setting.type = QNetworkProxy::Socks5Proxy;
    else
        return Setting();
    if (!url.isValid())
        return Setting();
    setting.host = url.host();
    if (url.port() != -1)
        setting.port = QString::number(url.port());
    setting.user = url.userName();
    setting.password = url.password();
    return setting;
}

quint16 ProxySource::portNumber(const QString &port)
{
    bool ok = false;
    const ushort number = port.toUShort(&ok);
    return ok ? number : 0;
}

bool ProxySource::excluded(const QString &noProxy, const QString &host)
{
    const QString name = host.toLower();
    const QStringList entries = noProxy.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (QString entry : entries) {
        entry = entry.trimmed().toLower();
        if (entry == QLatin1String("*"))
            return true;
        // ".example.com" and "example.com" both cover the domain and its sub-domains.
        if (entry.startsWith(QLatin1Char('.')))
            entry.remove(0, 1);
        if (entry.isEmpty())
            continue;
        if (name == entry || name.endsWith(QLatin1Char('.') + entry))
            return true;
    }
    return false;
}
