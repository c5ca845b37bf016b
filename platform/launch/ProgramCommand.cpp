// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProgramCommand.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString ProgramCommand::programFor(const QString &launcherPath)
{
    // bin/snapvale runs libexec/snapvale/snapvale, installed and in the build tree alike.
    return QDir::cleanPath(QFileInfo(launcherPath).absolutePath() +
                           QStringLiteral("/../libexec/snapvale/snapvale"));
}

QString ProgramCommand::path()
{
    const QString launcher = qEnvironmentVariable(launcherVariable);
    if (!launcher.isEmpty() && QFileInfo(launcher).isExecutable() &&
        QFileInfo(programFor(launcher)).canonicalFilePath() ==
            QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath())
        return launcher;
    return QCoreApplication::applicationFilePath();
}
