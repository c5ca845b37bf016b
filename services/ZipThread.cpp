// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZipThread.h"

#include "ZipWriter.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace {

// Adds the file at `path` under `entryName`; false when it could not be archived.
bool addFile(ZipWriter &writer, const QFileInfo &info, const QString &entryName)
{
    QFile file(info.filePath());
    if (!file.open(QIODevice::ReadOnly))
        return false;
    writer.setCreationPermissions(info.permissions());
    return writer.addFile(entryName, &file);
}

} // namespace

ZipThread::ZipThread(const QString &zipName, const QStringList &paths, QObject *parent)
    : QThread(parent), zipName(zipName), paths(paths)
{
}

bool ZipThread::succeeded() const
{
    return complete;
}

QStringList ZipThread::skippedFiles() const
{
    return skipped;
}

void ZipThread::run()
{
    skipped.clear();
    ZipWriter writer(zipName);
    writer.setCompressionPolicy(ZipWriter::AutoCompress);

    for (const QString &path : paths) {
        if (isInterruptionRequested())
            break;
        const QFileInfo info(path);
        if (info.isFile()) {
            if (!addFile(writer, info, info.fileName()))
                skipped.append(path);
            continue;
        }
        if (!info.isDir())
            continue;

        // Entry names start with the chosen folder's own name: its parent is cut off.
        const QString folder = QDir::cleanPath(info.absoluteFilePath());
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
            } else if (entry.isFile()) {
                if (!addFile(writer, entry, entryName))
                    skipped.append(entryPath);
            }
        }
    }

    writer.close();
    complete =
        writer.status() == ZipWriter::NoError && skipped.isEmpty() && !isInterruptionRequested();
}
