// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

// Display paths of the account's folders for the upload-folder list.
//
// The account's root is shown as "/", its direct children by their bare names ("Snapvale
// Uploads"), deeper folders as "Parent/Child". Folders are kept by identifier, ordered by the
// identifier's text.
class FolderPaths
{
public:
    static QString separator();
    // The folder everything goes to unless the user picks another.
    static QString defaultFolder();

    // Records the folder `id` unless it is known already. A folder whose parent is not known
    // (or the root, with no parent) is shown as the root.
    static void record(QMap<QString, QString> &paths, const QString &id, const QString &parentId,
                       const QString &name);

    // The list to show: "/", the default folder, then every other path in sorted order.
    static QStringList listEntries(const QStringList &paths);

    // The identifier of a shown path; of several folders with that path the one with the
    // smallest identifier text. Empty when no folder has it.
    static QString idOf(const QMap<QString, QString> &paths, const QString &path);
};
