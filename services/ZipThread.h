// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FileStamp.h"

#include <QString>
#include <QStringList>
#include <QThread>
#include <QVector>

class ZipWriter;

// Packs a list of files and folders into one zip archive on a worker thread.
//
// A file becomes an entry named after the file alone; a folder becomes the entries of everything
// below it, named from the folder's own name down (the folder itself gets no entry). Only regular
// files are read, and never with a wait: FIFOs, sockets and devices, entries whose names cannot
// be spelled on the file system, and files that cannot be opened are left out and listed. The
// thread touches only its own copies of the archive path and the list, and the files on disk.
class ZipThread : public QThread
{
    Q_OBJECT

public:
    // A file that went into the archive, as it was opened, before a byte of it was read.
    struct PackedFile
    {
        QString path;
        FileStamp stamp;
        // The path is a symbolic link; `stamp` is the file it points to.
        bool link = false;
    };

    ZipThread(const QString &zipName, const QStringList &paths, QObject *parent = nullptr);

    // Valid once the thread has finished: whether every input went into a complete archive,
    // and which files were left out.
    bool succeeded() const;
    QStringList skippedFiles() const;
    // Valid once the thread has finished: whether the archive was written whole, whatever was
    // left out of it (false after a write error, a full disk, or an interruption).
    bool archiveComplete() const;
    // Valid once the thread has finished: how many entries (files and folders) the archive holds.
    int entryCount() const;
    // Valid once the thread has finished: the files packed, and the real folders walked (each
    // before its content; links to folders are not among them, nor is what lies behind them).
    QVector<PackedFile> packedFiles() const;
    QStringList packedFolders() const;

protected:
    void run() override;

private:
    void pack(ZipWriter &writer, const QString &path, const QString &entryName, bool recordable);

    const QString zipName;
    const QStringList paths;
    QStringList skipped;
    QVector<PackedFile> packed;
    QStringList folders;
    int entries = 0;
    bool written = false;
    bool complete = false;
};
