// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <QThread>

// Packs a list of files and folders into one zip archive on a worker thread.
//
// A file becomes an entry named after the file alone; a folder becomes the entries of everything
// below it, named from the folder's own name down (the folder itself gets no entry). Inputs that
// cannot be opened are left out. The thread touches only its own copies of the archive path and
// the list, and the files on disk.
class ZipThread : public QThread
{
    Q_OBJECT

public:
    ZipThread(const QString &zipName, const QStringList &paths, QObject *parent = nullptr);

    // Valid once the thread has finished: whether every input went into a complete archive,
    // and which files were left out.
    bool succeeded() const;
    QStringList skippedFiles() const;

protected:
    void run() override;

private:
    const QString zipName;
    const QStringList paths;
    QStringList skipped;
    bool complete = false;
};
