// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The first thing every launch does: hand its command to this user's running instance of the
// program, if there is one, with nothing of the toolkit started.
class LaunchHandOver
{
public:
    // True when the launch is over: the running instance took `message`, or an instance was
    // reached but did not confirm it (said on stderr and in the log; it is not sent again, as
    // the instance may have taken it). False when no instance listens: the launch goes on.
    // `programPath` is the program's executable, whose path names its instance.
    static bool toRunningInstance(const QString &message, const QString &programPath,
                                  const QString &programName);
    // Says on stderr and in the log that the instance took the connection but did not confirm
    // the message. The `snapvale` command, which has no toolkit to write the log with, has the
    // program say it (`ProgramLayout::unansweredVariable`).
    static void reportUnanswered(const QString &programName);
};
