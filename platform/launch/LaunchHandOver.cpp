// SPDX-License-Identifier: GPL-3.0-or-later
#include "LaunchHandOver.h"

#include "InstanceChannel.h"
#include "LogHandler.h"

#include <QCoreApplication>
#include <QDebug>

#include <cstdio>

// Delivers the message to the instance that belongs to the program's path and turns the three-way
// outcome into whether this launch is over. Only the lack of an instance lets the launch go on; a
// missing answer is reported and still ends it.
bool LaunchHandOver::toRunningInstance(const QString &message, const QString &programPath,
                                       const QString &programName)
{
    const InstanceChannel::Result handed = InstanceChannel::deliver(
        InstanceChannel::socketPath(InstanceChannel::basePath(programPath)), message,
        InstanceSocket::answerTimeoutMs);
    if (handed == InstanceChannel::Result::NoInstance)
        return false;
    if (handed == InstanceChannel::Result::NotAnswered)
        reportUnanswered(programName);
    return true;
}

void LaunchHandOver::reportUnanswered(const QString &programName)
{
    // The log file's name contains the application name, so it has to be set before the handler
    // opens the file.
    QCoreApplication::setApplicationName(QStringLiteral("Snapvale"));
    QCoreApplication::setOrganizationName(QStringLiteral("NimboNet"));
    LogHandler::install(true, !qEnvironmentVariableIsEmpty("SNAPVALE_DEBUG"));
    qDebug() << "can't sendMessage to running copy of application";
    std::fputs((programName + QStringLiteral(": the running instance did not answer\n"))
                   .toLocal8Bit()
                   .constData(),
               stderr);
    std::fflush(stderr);
}
