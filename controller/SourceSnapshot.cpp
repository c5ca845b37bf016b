// SPDX-License-Identifier: GPL-3.0-or-later
#include "SourceSnapshot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

SourceSnapshot SourceSnapshot::take(const QStringList &paths)
{
    SourceSnapshot snapshot;
    for (const QString &path : paths) {
        const QFileInfo info(path);
        const QString full = QDir::cleanPath(info.absoluteFilePath());
        if (info.isDir() && !info.isSymLink())
            snapshot.addTree(full);
        else if (info.isFile())
            snapshot.addFile(full, FileStamp::of(full), info.isSymLink());
    }
    return snapshot;
}

void SourceSnapshot::addTree(const QString &folder)
{
    addFolder(folder);
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo &entry : entries) {
        const QString path = entry.absoluteFilePath();
        if (entry.isDir() && !entry.isSymLink())
            addTree(path);
        else if (entry.isFile())
            addFile(path, FileStamp::of(path), entry.isSymLink());
    }
}

void SourceSnapshot::addFile(const QString &path, const FileStamp &stamp, bool link)
{
    files << File{path, stamp, link};
}

void SourceSnapshot::addFolder(const QString &path)
{
    folders << path;
}

QStringList SourceSnapshot::folderPaths() const
{
    // Each folder was added before its content: backwards, every folder comes after all that
    // was inside it.
    QStringList deepestFirst;
    for (auto it = folders.crbegin(); it != folders.crend(); ++it)
        deepestFirst << *it;
    return deepestFirst;
}

QStringList SourceSnapshot::filePaths() const
{
    QStringList paths;
    for (const File &file : files)
        paths << file.path;
    return paths;
}

SourceSnapshot::Removal SourceSnapshot::remove() const
{
    Removal removal;
    for (const File &file : files) {
        const QFileInfo info(file.path);
        if (!info.exists() && !info.isSymLink())
            continue;
        // Still the same kind of entry, and the file (behind a link: its target) byte for byte
        // what was read.
        const bool unchanged =
            info.isSymLink() == file.link && FileStamp::of(file.path) == file.stamp;
        if (!unchanged) {
            removal.kept << file.path;
            continue;
        }
        if (QFile::remove(file.path))
            removal.removed << file.path;
        else
            removal.failed << file.path;
    }
    for (const QString &folder : folderPaths()) {
        const QFileInfo info(folder);
        if (!info.isDir() || info.isSymLink())
            continue;
        // Whatever is left inside was not packed, or was changed: the folder stays with it.
        if (!QDir(folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                                  QDir::System))
            continue;
        if (QDir().rmdir(folder))
            removal.removed << folder;
        else
            removal.failed << folder;
    }
    return removal;
}
