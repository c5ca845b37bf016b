// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The program is started through a small launcher, which hands a command to a running instance
// without loading the program's libraries and otherwise runs the program in its place. Users,
// key bindings and the session's autostart name the launcher; the program lives beside it, in a
// folder of its own.
class ProgramCommand
{
public:
    // Set by the launcher for the program it runs: the launcher's own path.
    static constexpr const char *launcherVariable = "SNAPVALE_LAUNCHER";

    // The program that the launcher at `launcherPath` runs.
    static QString programFor(const QString &launcherPath);
    // What starts the program, for the desktop to run: the launcher that started this process
    // when there was one, this process's executable otherwise.
    static QString path();
};
