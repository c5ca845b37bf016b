// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProgramCommand.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

// Maps a launcher's path to its program and picks the path by which the desktop should start it.
QString ProgramCommand::programFor(const QString &launcherPath)
{
    const std::string launcher =
        QFile::encodeName(QFileInfo(launcherPath).absoluteFilePath()).toStdString();
    return QFile::decodeName(QByteArray::fromStdString(ProgramLayout::programFor(launcher)));
}

QString ProgramCommand::path()
{
    const QString launcher = qEnvironmentVariable(launcherVariable);
    // The variable counts only if its launcher leads to this very executable, since an inherited
    // value may belong to another program.
    if (!launcher.isEmpty() && QFileInfo(launcher).isExecutable() &&
        QFileInfo(programFor(launcher)).canonicalFilePath() ==
            QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath())
        return launcher;
    return QCoreApplication::applicationFilePath();
}
