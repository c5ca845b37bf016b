// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "InstanceSocket.h"

#include <QString>

// The address of this user's running instance of the program, and a way to hand it a message
// with nothing of the toolkit running: no application object, no event loop, no display. A second
// launch that finds an instance hands its command over this way within a few milliseconds of
// starting; `SingleApplication` listens at the same address. The name and the format are
// `InstanceSocket`'s, which the `snapvale` command uses without the toolkit.
class InstanceChannel
{
public:
    using Result = InstanceSocket::Result;

    // The instance's path without its suffix (".lock", ".socket"), in the user's private runtime
    // folder. It is derived from the path of the executable, as a running copy of another build
    // of the program is a different program.
    static QString basePath(const QString &executablePath);
    // This process's executable, resolved; `argv0` when that cannot be read.
    static QString currentExecutable(const char *argv0);
    static QString socketPath(const QString &base)
    {
        return base + QLatin1String(InstanceSocket::socketSuffix);
    }
    static QString lockPath(const QString &base)
    {
        return base + QLatin1String(InstanceSocket::lockSuffix);
    }

    static Result deliver(const QString &socketPath, const QString &message, int timeoutMs);
};
