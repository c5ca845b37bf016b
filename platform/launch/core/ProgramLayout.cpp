// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProgramLayout.h"

#include "PlainPath.h"

// Finds the program from the launcher's folder: /usr/bin/snapvale gives
// /usr/libexec/snapvale/snapvale.
std::string ProgramLayout::programFor(const std::string &launcherPath)
{
    return PlainPath::clean(PlainPath::folderOf(launcherPath) + "/../libexec/snapvale/snapvale");
}
