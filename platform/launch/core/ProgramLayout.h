// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

// The program is started through a small launcher, which hands a command to a running instance
// without loading the program's libraries and otherwise runs the program in its place. Users,
// key bindings and the session's autostart name the launcher; the program lives beside it, in a
// folder of its own: bin/snapvale runs libexec/snapvale/snapvale, installed and in the build tree
// alike.
class ProgramLayout
{
public:
    // Set by the launcher for the program it runs: the launcher's own path.
    static constexpr const char *launcherVariable = "SNAPVALE_LAUNCHER";
    // Set by the launcher for the program it runs when an instance took the connection but did
    // not confirm the message: the program only says so (the message is not sent twice, as the
    // instance may have taken it).
    static constexpr const char *unansweredVariable = "SNAPVALE_HANDOVER_UNANSWERED";

    // The program that the launcher at the absolute path `launcherPath` runs (lexically
    // resolved, no link followed).
    static std::string programFor(const std::string &launcherPath);
};
