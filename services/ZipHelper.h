// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ZipThread.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVector>

// Packs files and folders into one zip archive in the background and reports when it is done.
//
// compress() hands the work to a ZipThread; compressed() follows on this object's thread once the
// worker has finished, whether or not the archive could be written completely (succeeded() and
// skippedFiles() tell).
class ZipHelper : public QObject
{
    Q_OBJECT

public:
    explicit ZipHelper(const QString &zipName, QObject *parent = nullptr);
    // Waits for a running worker, which stops after its current entry.
    ~ZipHelper() override;

    void compress(const QStringList &paths);
    void compress(const QString &path);

    // The paths given to compress().
    QStringList sources() const;
    QString zipName() const;

    // Valid after compressed(): whether the archive holds every input and was written without
    // error, and which input files were left out because they could not be read. Callers that
    // delete the sources after uploading the archive must check these first.
    bool succeeded() const;
    QStringList skippedFiles() const;
    // Valid after compressed(): the archive was written whole (what it holds is all there,
    // though inputs may have been left out). An archive that was not must never be uploaded.
    bool archiveComplete() const;
    // Valid after compressed(): the number of entries written (0: an empty archive), and the
    // files and folders that went in, each file as it was before it was read.
    int entryCount() const;
    QVector<ZipThread::PackedFile> packedFiles() const;
    QStringList packedFolders() const;

signals:
    void compressed(QString zipName);

private slots:
    void onThreadFinished();

private:
    const QString archivePath;
    QStringList paths;
    ZipThread *thread = nullptr;
};
