// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QNetworkProxy>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Where the client's proxy comes from, read into plain values (no network, no global state).
namespace ProxySource {

struct Setting
{
    QString host; // empty: no proxy
    QString port; // decimal text as given; empty: none given
    QNetworkProxy::ProxyType type = QNetworkProxy::HttpProxy;
    QString user;
    QString password;
};

// The option text "host" or "host:port", split at ":" with empty parts kept: the first part is
// the host, the second (when there is one) the port; anything after a second ":" is dropped.
Setting fromOptionText(const QString &text);

// The system's proxy: the standard environment variables, the scheme's own first
// (https_proxy / HTTPS_PROXY when `https`, else http_proxy / HTTP_PROXY), then all_proxy /
// ALL_PROXY; the lower-case name wins over the upper-case one. A value is a proxy address
// ("proxy:3128", "http://user:secret@proxy:3128/", "socks5://proxy:1080"); an unknown scheme
// gives no proxy. When every host in `serviceHosts` is excluded by no_proxy / NO_PROXY, no proxy
// is used either.
Setting fromEnvironment(const QProcessEnvironment &environment, bool https,
                        const QStringList &serviceHosts);

// The port text as a 16-bit number; text that is not such a number gives 0.
quint16 portNumber(const QString &port);

// True when a no_proxy list ("localhost,.example.com,10.0.0.1", "*" for all) names `host`.
bool excluded(const QString &noProxy, const QString &host);

} // namespace ProxySource
