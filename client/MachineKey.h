// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

// The key of the credentials file: 32 lowercase hexadecimal characters, the MD5 digest of a
// description of this machine and the current user. It is computed on every use and never
// stored, so the file cannot be read by another account or on another machine; it changes
// (and the user signs in again) when the user, host or domain name, the system version or the
// set of active network adapters changes.
class MachineKey
{
public:
    struct Pieces
    {
        QString domainName;
        QString hostName;
        QString systemVersion;
        QString userName;
        QStringList hardwareAddresses;
    };

    static QString machineKey();

    // The key of a given description.
    static QString machineKey(const Pieces &pieces);

    // The facts of this machine: the local domain and host names, the system's product type
    // and version, the login name of the current user, and the hardware address of every
    // network interface that is up, not a loop-back interface and has an address, in the
    // order the system lists them.
    static Pieces currentPieces();

    // The pieces joined with "/"; the user name ends with one NUL character (kept from the
    // earlier versions' format, where the system call's count included the terminator), and
    // every hardware address adds a separator and the address.
    static QString description(const Pieces &pieces);

private:
    static QString currentUserName();
};
