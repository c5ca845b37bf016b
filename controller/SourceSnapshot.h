// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FileStamp.h"

#include <QString>
#include <QStringList>
#include <QVector>

// The files and folders an archive was packed from, each file as it was just before it was read
// for packing, so that deleting them after the upload removes exactly what went into the archive.
//
// A file that appeared in a packed folder later, or was changed since it was read (even while
// the archive was still being packed), is not what the service got: it stays, and so does the
// folder holding it. A folder is only ever removed once it is empty; links are removed as
// links, never followed.
class SourceSnapshot
{
public:
    SourceSnapshot() = default;
    // Walks `paths` now. Recorded are what an archive takes in: files (a link to a file as the
    // link) and real folders with their content. Anything else (links to folders, broken links,
    // sockets) is not, so it stays and keeps its folder.
    static SourceSnapshot take(const QStringList &paths);

    // Built while packing: `stamp` is the file (for a link, the file it points to) as it was
    // opened, before it was read. Folders are added before their content.
    void addFile(const QString &path, const FileStamp &stamp, bool link);
    void addFolder(const QString &path);

    bool isEmpty() const { return files.isEmpty() && folders.isEmpty(); }
    // Files as recorded, in walking order.
    QStringList filePaths() const;
    // Folders, deepest first.
    QStringList folderPaths() const;

    struct Removal
    {
        QStringList removed;
        // Recorded files that were changed since and so were kept.
        QStringList kept;
        // Files and folders that could not be removed although they should have been.
        QStringList failed;
    };
    // Removes the recorded files that are unchanged, then the recorded folders that are empty.
    Removal remove() const;

private:
    struct File
    {
        QString path;
        FileStamp stamp;
        bool link = false;
    };
    void addTree(const QString &folder);

    QVector<File> files;
    // In the order added: every folder before what it holds.
    QStringList folders;
};
