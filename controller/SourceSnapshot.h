// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>

// The files and folders an archive was packed from, as they were when packing finished, so that
// deleting them after the upload removes exactly what went into the archive.
//
// A file that appeared in a packed folder later, or was changed since (other size or time of
// last change), is not what the service got: it stays, and so does the folder holding it. A
// folder is only ever removed once it is empty; links are removed as links, never followed.
class SourceSnapshot
{
public:
    SourceSnapshot() = default;
    // Walks `paths` now. Recorded are what an archive takes in: files (a link to a file as the
    // link) and real folders with their content. Anything else (links to folders, broken links,
    // sockets) is not, so it stays and keeps its folder.
    static SourceSnapshot take(const QStringList &paths);

    bool isEmpty() const { return files.isEmpty() && folders.isEmpty(); }
    // Files as recorded, in walking order.
    QStringList filePaths() const;
    // Folders, deepest first.
    QStringList folderPaths() const { return folders; }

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
        qint64 size = 0;
        QDateTime modified;
        bool link = false;
    };
    void addTree(const QString &folder);
    void addFile(const QString &path);

    QVector<File> files;
    QStringList folders;
};
