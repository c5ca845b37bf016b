// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QNetworkInterface>

// Whether the machine is on a network, as the upload queue asks before each upload.
namespace NetworkState {

// True when at least one interface is up, is not a loop-back interface and has an address.
// A service on this machine (`serviceOnLoopback`: its host is a loop-back address) is reachable
// without any other network, so then an up loop-back interface is enough.
bool isOnline(bool serviceOnLoopback);
bool isOnline(const QList<QNetworkInterface> &interfaces, bool serviceOnLoopback);

// True when `hostAndPort` ("name", "name:port", "[v6]:port") names a loop-back address
// (127.0.0.0/8, ::1 or "localhost").
bool isLoopbackHost(const QString &hostAndPort);

} // namespace NetworkState
