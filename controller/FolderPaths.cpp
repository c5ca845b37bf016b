// SPDX-License-Identifier: GPL-3.0-or-later
#include "FolderPaths.h"

// Turns a tree of folders into display paths and back. record fills a map from identifier to path
// and reads the parent's entry from it, so parents must be recorded before their children;
// listEntries makes the sorted list to show, and idOf finds the identifier for a chosen path.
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
    if (paths.contains(id) || paths.size() >= maxFolders)
        return;
    const auto parent = parentId.isEmpty() ? paths.constEnd() : paths.constFind(parentId);
    if (parent == paths.constEnd()) {
        paths.insert(id, separator());
        return;
    }
    // Children of folder "0" get their bare name, without a leading separator.
    if (parentId == QLatin1String("0")) {
        paths.insert(id, name.size() <= maxPathLength ? name : QString());
        return;
    }
    // Measured before it is built: the parent's path is only copied into a path that is kept.
    const QString above = parent.value();
    // The 1 is the separator: a parent of 1000 characters leaves room for a name of 23. The sum is
    // made in 64 bits so that it cannot overflow.
    const bool shown =
        !above.isEmpty() && qint64(above.size()) + 1 + name.size() <= qint64(maxPathLength);
    QString path = shown ? above + separator() + name : QString();
    paths.insert(id, path);
}

QStringList FolderPaths::listEntries(const QStringList &paths)
{
    QStringList entries = paths;
    entries.removeAll(QString());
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
    if (path.isEmpty())
        return QString();
    // The map iterates in key order, so the first match has the smallest identifier text.
    for (auto it = paths.constBegin(); it != paths.constEnd(); ++it)
        if (it.value() == path)
            return it.key();
    return QString();
}
