// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The address of this user's running instance of the program, and a way to hand it a message
// with nothing of the toolkit running: no application object, no event loop, no display. A second
// launch that finds an instance hands its command over this way within a few milliseconds of
// starting; `SingleApplication` listens at the same address and speaks the same format (the
// message as UTF-8 behind a 32-bit big-endian length, answered with one byte "1").
class InstanceChannel
{
public:
    enum class Result
    {
        NoInstance,  // nobody listens at the address: no instance runs, or it is just starting
        Delivered,   // the instance took the message
        NotAnswered, // an instance was reached but did not confirm the message in time
    };

    // The instance's path without its suffix (".lock", ".socket"), in the user's private runtime
    // folder. It is derived from the path of the executable, as a running copy of another build
    // of the program is a different program.
    static QString basePath(const QString &executablePath);
    // This process's executable, resolved; `argv0` when that cannot be read.
    static QString currentExecutable(const char *argv0);
    static QString socketPath(const QString &base) { return base + QStringLiteral(".socket"); }
    static QString lockPath(const QString &base) { return base + QStringLiteral(".lock"); }

    static Result deliver(const QString &socketPath, const QString &message, int timeoutMs);
};
