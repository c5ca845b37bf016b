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
//
// The tree comes from the service, and a path repeats every name above it: a small answer of one
// long-named folder with thousands of children would otherwise build gigabytes of paths. So
// paths are bounded: at most maxFolders folders are recorded, and a folder whose path would be
// longer than maxPathLength is recorded with an empty path ("known, not shown"), as are all the
// folders below it. What the paths of one tree can take is at most maxFolders * maxPathLength
// characters.
class FolderPaths
{
public:
    // Far beyond a real account's folders (the list shows one level of them) and paths (a few
    // levels of names of at most 255 bytes).
    static constexpr int maxFolders = 10000;
    static constexpr int maxPathLength = 1024;

    static QString separator();
    // The folder everything goes to unless the user picks another.
    static QString defaultFolder();

    // Records the folder `id` unless it is known already or maxFolders are. A folder whose parent
    // is not known (or the root, with no parent) is shown as the root; one whose path would be too
    // long, or whose parent is not shown, gets an empty path.
    static void record(QMap<QString, QString> &paths, const QString &id, const QString &parentId,
                       const QString &name);

    // The list to show: "/", the default folder, then every other path in sorted order (empty
    // paths left out).
    static QStringList listEntries(const QStringList &paths);

    // The identifier of a shown path; of several folders with that path the one with the
    // smallest identifier text. Empty when no folder has it, and for the empty path.
    static QString idOf(const QMap<QString, QString> &paths, const QString &path);
};
