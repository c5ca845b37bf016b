// SPDX-License-Identifier: GPL-3.0-or-later
#include "FolderPaths.h"

QString FolderPaths::separator()
{
    return QStringLiteral("/");
}

QString FolderPaths::defaultFolder()
{
    return QStringLiteral("Snapvale Uploads");
}

void FolderPaths::record(QMap<QString, QString> &paths, const QString &id, const QString &parentId,
                         const QString &name)
{
    if (paths.contains(id))
        return;
    if (parentId.isEmpty() || !paths.contains(parentId))
        paths.insert(id, separator());
    else if (parentId == QLatin1String("0"))
        paths.insert(id, name);
    else
        paths.insert(id, paths.value(parentId) + separator() + name);
}

QStringList FolderPaths::listEntries(const QStringList &paths)
{
    QStringList entries = paths;
    entries.removeAll(separator());
    entries.removeAll(defaultFolder());
    entries.removeDuplicates();
    entries.sort();
    entries.prepend(defaultFolder());
    entries.prepend(separator());
    return entries;
}

QString FolderPaths::idOf(const QMap<QString, QString> &paths, const QString &path)
{
    for (auto it = paths.constBegin(); it != paths.constEnd(); ++it)
        if (it.value() == path)
            return it.key();
    return QString();
}
