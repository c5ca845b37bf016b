// SPDX-License-Identifier: GPL-3.0-or-later
// The command users run. It links the C++ standard library (statically) and the C library, and
// nothing of the toolkit, so that a command for a running instance (a capture key, `--full`) is
// handed over within a few milliseconds of the key press; everything else is the program's, which
// runs in this process's place.
//
// It hands over only when every fact it needs is plain: the runtime folder named by
// XDG_RUNTIME_DIR as it stands (the toolkit's runtime location when that is a private folder),
// the program's canonical path, the working folder. In any other case, or when no instance
// listens, the program runs with the same arguments and does its own, complete hand-over, so an
// unusual set-up is slower, never handled differently.
#include "CommandGrammar.h"
#include "HandOverMessage.h"
#include "InstanceSocket.h"
#include "PlainPath.h"
#include "PrivateFolder.h"
#include "ProgramLayout.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// `path` with every link resolved; empty when it cannot be.
std::string canonical(const char *path)
{
    char buffer[PATH_MAX];
    return ::realpath(path, buffer) ? std::string(buffer) : std::string();
}

std::string workingFolder()
{
    std::vector<char> buffer(PATH_MAX);
    for (;;) {
        if (::getcwd(buffer.data(), buffer.size()))
            return buffer.data();
        if (errno != ERANGE)
            return std::string();
        buffer.resize(buffer.size() * 2);
    }
}

InstanceSocket::Result handOver(const std::vector<std::string> &arguments,
                                const std::string &program)
{
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || runtime[0] != '/' || !PrivateFolder::check(runtime).empty())
        return InstanceSocket::Result::NoInstance;
    const std::string programPath = canonical(program.c_str());
    const std::string folder = workingFolder();
    if (programPath.empty() || folder.empty() || folder[0] != '/')
        return InstanceSocket::Result::NoInstance;
    const std::string socket = std::string(runtime) + '/' + InstanceSocket::baseName(programPath) +
                               InstanceSocket::socketSuffix;
    return InstanceSocket::deliver(
        socket, HandOverMessage::encode(HandOverMessage::forwarded(arguments, folder), folder),
        InstanceSocket::answerTimeoutMs);
}

} // namespace

int main(int argc, char **argv)
{
    // Started with no argv[0] at all (execve allows it): the program gets the usual name.
    char fallbackName[] = "snapvale";
    char *fallbackArgv[] = {fallbackName, nullptr};
    if (argc < 1 || !argv[0]) {
        argc = 1;
        argv = fallbackArgv;
    }
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const std::string programName = PlainPath::fileName(argv[0]);
    std::string launcher = canonical("/proc/self/exe");
    if (launcher.empty())
        launcher = PlainPath::absolute(argv[0], workingFolder());
    const std::string program = ProgramLayout::programFor(launcher);

    // Only this process says when the program is to report an unanswered hand-over.
    ::unsetenv(ProgramLayout::unansweredVariable);
    // Help, version, the key bindings and faults are the program's to answer.
    if (CommandGrammar::handedOver(CommandGrammar::parse(arguments).action())) {
        switch (handOver(arguments, program)) {
        case InstanceSocket::Result::Delivered:
            return 0;
        case InstanceSocket::Result::NotAnswered:
            // The instance may have taken the message: the program only reports, in its log too.
            ::setenv(ProgramLayout::unansweredVariable, "1", 1);
            break;
        case InstanceSocket::Result::NoInstance:
            break;
        }
    }

    // The same arguments, argv[0] included, so the program answers under the name it was run by.
    ::setenv(ProgramLayout::launcherVariable, launcher.c_str(), 1);
    ::execv(program.c_str(), argv);
    std::fprintf(stderr, "%s: cannot run %s: %s\n", programName.c_str(), program.c_str(),
                 std::strerror(errno));
    return 127;
}
