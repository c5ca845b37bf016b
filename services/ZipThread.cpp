// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZipThread.h"

#include "RegularFile.h"
#include "UndecodableNames.h"
#include "ZipWriter.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QtDebug>

ZipThread::ZipThread(const QString &zipName, const QStringList &paths, QObject *parent)
    : QThread(parent), zipName(zipName), paths(paths)
{
}

bool ZipThread::succeeded() const
{
    return complete;
}

bool ZipThread::archiveComplete() const
{
    return written;
}

QStringList ZipThread::skippedFiles() const
{
    return skipped;
}

int ZipThread::entryCount() const
{
    return entries;
}

QVector<ZipThread::PackedFile> ZipThread::packedFiles() const
{
    return packed;
}

QStringList ZipThread::packedFolders() const
{
    return folders;
}

// Adds the file at `path` under `entryName`, or lists it as left out. `recordable`: the file may
// be recorded as a source of the archive (it was not reached through a link to a folder).
void ZipThread::pack(ZipWriter &writer, const QString &path, const QString &entryName,
                     bool recordable)
{
    QFile file;
    FileStamp stamp;
    QString why;
    const QFileInfo info(path);
    if (!RegularFile::openForReading(file, path, &stamp, &why)) {
        qWarning("QZip: %s left out: %s", qPrintable(path), qPrintable(why));
        skipped.append(path);
        return;
    }
    writer.setCreationPermissions(info.permissions());
    if (!writer.addFile(entryName, &file)) {
        skipped.append(path);
        return;
    }
    ++entries;
    if (recordable)
        packed.append({QDir::cleanPath(info.absoluteFilePath()), stamp, info.isSymLink()});
}

void ZipThread::run()
{
    skipped.clear();
    packed.clear();
    folders.clear();
    entries = 0;
    ZipWriter writer(zipName);
    writer.setCompressionPolicy(ZipWriter::AutoCompress);

    for (const QString &path : paths) {
        if (isInterruptionRequested())
            break;
        const QFileInfo info(path);
        if (!info.isDir()) {
            // A missing input is the caller's to report; anything else that is there (a FIFO, a
            // dangling link) is left out here and listed.
            if (info.exists() || info.isSymLink())
                pack(writer, path, info.fileName(), true);
            continue;
        }

        // Entry names start with the chosen folder's own name: its parent is cut off.
        const QString folder = QDir::cleanPath(info.absoluteFilePath());
        // Behind a link to a folder lies someone else's folder: packed, never recorded.
        const bool recordable = !info.isSymLink();
        if (recordable)
            folders << folder;
        skipped << UndecodableNames::in(folder);
        QString base = QFileInfo(folder).absolutePath();
        if (!base.endsWith(QLatin1Char('/')))
            base += QLatin1Char('/');
        QDirIterator it(folder,
                        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext() && !isInterruptionRequested()) {
            const QString entryPath = it.next();
            const QFileInfo entry = it.fileInfo();
            const QString entryName = entryPath.mid(base.size());
            if (entry.isDir()) {
                writer.setCreationPermissions(entry.permissions());
                writer.addDirectory(entryName);
                ++entries;
                if (!entry.isSymLink()) {
                    if (recordable)
                        folders << QDir::cleanPath(entryPath);
                    // The listing passes over names it cannot spell; they are left out, and said.
                    skipped << UndecodableNames::in(entryPath);
                }
            } else {
                // Regular files, and everything else, which is left out and listed.
                pack(writer, entryPath, entryName, recordable);
            }
        }
    }

    writer.close();
    // A source that failed while being read was taken out again and is listed as left out: the
    // archive itself is still whole.
    written =
        (writer.status() == ZipWriter::NoError || writer.status() == ZipWriter::FileReadError) &&
        !isInterruptionRequested();
    complete = written && skipped.isEmpty();
}
