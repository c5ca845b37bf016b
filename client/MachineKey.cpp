// SPDX-License-Identifier: GPL-3.0-or-later
#include "MachineKey.h"

#include <QCryptographicHash>
#include <QDir>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QSysInfo>

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace {

// The earlier versions read the user name into a buffer of 514 characters including the
// terminator.
constexpr int maximumUserNameLength = 513;

} // namespace

// The key is recomputed from freshly gathered facts on each call, so an adapter going down between
// two calls gives a different key.
QString MachineKey::machineKey()
{
    return machineKey(currentPieces());
}

QString MachineKey::machineKey(const Pieces &pieces)
{
    // The exact text decides the key: any change to the order, the separators or the Latin-1
    // conversion makes a stored credentials file unreadable.
    QString text = description(pieces);
    QByteArray bytes = text.toLatin1();
    const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Md5);
    // Both copies of the description are overwritten, which has to wait until the digest has been
    // taken from them.
    bytes.fill('\0');
    text.fill(QChar(0));
    return QString::fromLatin1(digest.toHex());
}

MachineKey::Pieces MachineKey::currentPieces()
{
    Pieces pieces;
    pieces.domainName = QHostInfo::localDomainName();
    pieces.hostName = QHostInfo::localHostName();
    pieces.systemVersion = QSysInfo::productType() + QLatin1Char(' ') + QSysInfo::productVersion();
    pieces.userName = currentUserName();
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &interface : interfaces) {
        const QNetworkInterface::InterfaceFlags flags = interface.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) ||
            flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        if (interface.addressEntries().isEmpty())
            continue;
        // An interface that reports no hardware address still adds an empty entry, which becomes a
        // lone separator in the description.
        pieces.hardwareAddresses.append(interface.hardwareAddress());
    }
    return pieces;
}

QString MachineKey::description(const Pieces &pieces)
{
    const QChar separator = QDir::separator();
    // With an empty domain, host "pc", system "os 1" and user "ann" this gives "/pc/os 1/ann" and
    // a NUL; a longer name is cut to 513 characters first.
    QString text = pieces.domainName + separator + pieces.hostName + separator +
                   pieces.systemVersion + separator + pieces.userName.left(maximumUserNameLength) +
                   QChar(0);
    for (const QString &address : pieces.hardwareAddresses)
        text += separator + address;
    return text;
}

QString MachineKey::currentUserName()
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf() gives -1 when the system names no limit, so a fixed size stands in.
    if (size <= 0)
        size = 16384;
    std::vector<char> buffer(size_t(size), '\0');
    passwd entry{};
    passwd *found = nullptr;
    // A user without an entry gives result 0 with `found` null, hence both tests. The name lies in
    // `buffer` and must be copied out before returning; on failure the name is empty and the key
    // is still made.
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_name)
        return QString::fromLocal8Bit(found->pw_name);
    return QString();
}
