// SPDX-License-Identifier: GPL-3.0-or-later
#include "InstanceChannel.h"

#include "UserPrivateDir.h"

#include <QFile>
#include <QFileInfo>

// Works out where an executable's instance listens, as the private runtime folder plus a name
// derived from the executable's path, and passes messages to that address.
QString InstanceChannel::basePath(const QString &executablePath)
{
    return UserPrivateDir::runtimeFolder() + QLatin1Char('/') +
           QString::fromStdString(InstanceSocket::baseName(executablePath.toStdString()));
}

QString InstanceChannel::currentExecutable(const char *argv0)
{
    // The link is resolved by the kernel, so the result does not depend on how the program was
    // called.
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (!self.isEmpty())
        return self;
    return QFileInfo(QFile::decodeName(argv0)).absoluteFilePath();
}

InstanceChannel::Result InstanceChannel::deliver(const QString &socketPath, const QString &message,
                                                 int timeoutMs)
{
    return InstanceSocket::deliver(QFile::encodeName(socketPath).toStdString(),
                                   message.toStdString(), timeoutMs);
}
