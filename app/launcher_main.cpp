// SPDX-License-Identifier: GPL-3.0-or-later
// The command users run. It links Qt Core and little else, so that a command for a running
// instance (a capture key, `--full`) is handed over within milliseconds of the key press;
// everything else is the program's, which runs in this process's place.
#include "CommandLine.h"
#include "InstanceChannel.h"
#include "LaunchHandOver.h"
#include "LaunchMessage.h"
#include "ProgramCommand.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const QString programName = QFileInfo(QString::fromLocal8Bit(argv[0])).fileName();
    const QString launcher = InstanceChannel::currentExecutable(argv[0]);
    const QString program = ProgramCommand::programFor(launcher);

    switch (CommandLine::parse(args).action()) {
    case CommandLine::Action::Help:
    case CommandLine::Action::Version:
    case CommandLine::Action::InstallKeybindings:
    case CommandLine::Action::Invalid:
        break; // the program answers these itself
    default: {
        const QString workingFolder = QDir::currentPath();
        const QString message =
            LaunchMessage::encode(CommandLine::forwarded(args, workingFolder), workingFolder);
        if (LaunchHandOver::toRunningInstance(message, QFileInfo(program).canonicalFilePath(),
                                              programName))
            return 0;
    }
    }

    // The same arguments, argv[0] included, so the program answers under the name it was run by.
    qputenv(ProgramCommand::launcherVariable, QFile::encodeName(launcher));
    const QByteArray path = QFile::encodeName(program);
    execv(path.constData(), argv);
    std::fprintf(stderr, "%s: cannot run %s: %s\n", programName.toLocal8Bit().constData(),
                 path.constData(), std::strerror(errno));
    return 127;
}
