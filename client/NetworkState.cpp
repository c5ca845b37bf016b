// SPDX-License-Identifier: GPL-3.0-or-later
#include "NetworkState.h"

#include <QHostAddress>
#include <QUrl>

// Decides from the machine's network interfaces whether the service can be reached, without
// sending anything. A caller can first pass the service's host to isLoopbackHost() and hand the
// result to isOnline().
bool NetworkState::isOnline(bool serviceOnLoopback)
{
    return isOnline(QNetworkInterface::allInterfaces(), serviceOnLoopback);
}

bool NetworkState::isOnline(const QList<QNetworkInterface> &interfaces, bool serviceOnLoopback)
{
    for (const QNetworkInterface &interface : interfaces) {
        const QNetworkInterface::InterfaceFlags flags = interface.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) || interface.addressEntries().isEmpty())
            continue;
        // With only the loop-back interface up, the answer is true for a local service and false
        // for any other.
        if (serviceOnLoopback || !flags.testFlag(QNetworkInterface::IsLoopBack))
            return true;
    }
    return false;
}

bool NetworkState::isLoopbackHost(const QString &hostAndPort)
{
    // Without a scheme, "name:port" would be read as scheme and path. host() drops port and
    // brackets: "[::1]:8080" gives "::1".
    const QString host = QUrl(QStringLiteral("http://") + hostAndPort).host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // Only literal addresses parse; any other name gives a null address and so false, with no
    // lookup.
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}
