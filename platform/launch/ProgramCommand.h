// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ProgramLayout.h"

#include <QString>

// The program is started through a small launcher (`ProgramLayout` says where each lives).
class ProgramCommand
{
public:
    // Set by the launcher for the program it runs: the launcher's own path.
    static constexpr const char *launcherVariable = ProgramLayout::launcherVariable;

    // The program that the launcher at `launcherPath` runs.
    static QString programFor(const QString &launcherPath);
    // What starts the program, for the desktop to run: the launcher that started this process
    // when there was one, this process's executable otherwise.
    static QString path();
};
