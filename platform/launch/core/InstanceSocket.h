// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

// This user's running instance of the program listens on a Unix socket in the user's private
// runtime folder, named after the program's executable: a running copy of another build of the
// program is a different program. A launch hands its message over with nothing of the toolkit
// running: the message as UTF-8 behind a 32-bit big-endian length, answered with one byte "1".
// `SingleApplication` listens at that address and speaks that format.
class InstanceSocket
{
public:
    enum class Result
    {
        NoInstance,  // nobody listens at the address: no instance runs, or it is just starting
        Delivered,   // the instance took the message
        NotAnswered, // an instance was reached but did not confirm the message in time
    };

    // The address's name in the runtime folder, without suffix: "snapvale-" and the first 16
    // hexadecimal digits of the SHA-1 of the program's canonical path (UTF-8).
    static std::string baseName(const std::string &programPath);
    static constexpr const char *socketSuffix = ".socket";
    static constexpr const char *lockSuffix = ".lock";
    // How long a launch waits for the instance to confirm a message.
    static constexpr int answerTimeoutMs = 5000;

    // Hands `message` to whoever listens at `socketPath`, waiting at most `timeoutMs` for it to
    // be taken and confirmed.
    static Result deliver(const std::string &socketPath, const std::string &message, int timeoutMs);
};
