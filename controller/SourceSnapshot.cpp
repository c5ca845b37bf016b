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
            snapshot.addFile(full);
    }
    return snapshot;
}

void SourceSnapshot::addTree(const QString &folder)
{
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo &entry : entries) {
        const QString path = entry.absoluteFilePath();
        if (entry.isDir() && !entry.isSymLink())
            addTree(path);
        else if (entry.isFile())
            addFile(path);
    }
    // After its content: the list runs deepest first.
    folders << folder;
}

void SourceSnapshot::addFile(const QString &path)
{
    const QFileInfo info(path);
    File file;
    file.path = path;
    file.link = info.isSymLink();
    if (!file.link) {
        file.size = info.size();
        file.modified = info.lastModified();
    }
    files << file;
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
        const bool unchanged = file.link ? info.isSymLink()
                                         : !info.isSymLink() && info.isFile() &&
                                               info.size() == file.size &&
                                               info.lastModified() == file.modified;
        if (!unchanged) {
            removal.kept << file.path;
            continue;
        }
        if (QFile::remove(file.path))
            removal.removed << file.path;
        else
            removal.failed << file.path;
    }
    for (const QString &folder : folders) {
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
