// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileMove.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QString FileMove::freeName(const QString &folder, const QString &fileName)
{
    const QDir dir(folder);
    QString candidate = dir.filePath(fileName);
    const QFileInfo info(fileName);
    const QString base = info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    for (int n = 1; QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink(); ++n)
        candidate = dir.filePath(base + QLatin1Char('-') + QString::number(n) + suffix);
    return candidate;
}

QString FileMove::moveToFolder(const QString &source, const QString &folder)
{
    const QFileInfo info(source);
    if (!info.isFile())
        return QString();
    const QString target = freeName(folder, info.fileName());
    // QFile::rename copies and removes across file systems, never replaces an existing target,
    // and removes its own partial copy when the copy fails.
    return QFile::rename(source, target) ? target : QString();
}
