// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZipHelper.h"

#include "ZipThread.h"

#include <QtDebug>

// Runs one ZipThread at a time for a fixed archive path and passes its results on. Each accepted
// compress() replaces the previous worker, and the result getters read from the current one once
// it has finished.
ZipHelper::ZipHelper(const QString &zipName, QObject *parent)
    : QObject(parent), archivePath(zipName)
{
}

ZipHelper::~ZipHelper()
{
    // The worker is a child of this object, and a QThread must not be destroyed while it runs, so
    // it is stopped and waited for first.
    if (thread && thread->isRunning()) {
        thread->requestInterruption();
        thread->wait();
    }
}

void ZipHelper::compress(const QStringList &newPaths)
{
    if (thread && thread->isRunning()) {
        qWarning("QZip: %s is still being written, request ignored", qPrintable(archivePath));
        return;
    }
    // This also drops the previous run's results, so the getters report nothing until the new
    // worker finishes.
    delete thread;
    paths = newPaths;
    thread = new ZipThread(archivePath, paths, this);
    connect(thread, &QThread::finished, this, &ZipHelper::onThreadFinished);
    thread->start(QThread::InheritPriority);
}

void ZipHelper::compress(const QString &path)
{
    compress(QStringList{path});
}

QStringList ZipHelper::sources() const
{
    return paths;
}

QString ZipHelper::zipName() const
{
    return archivePath;
}

bool ZipHelper::succeeded() const
{
    // Checking isFinished() first keeps this from reading results the worker is still changing.
    return thread && thread->isFinished() && thread->succeeded();
}

bool ZipHelper::archiveComplete() const
{
    return thread && thread->isFinished() && thread->archiveComplete();
}

QStringList ZipHelper::skippedFiles() const
{
    return thread && thread->isFinished() ? thread->skippedFiles() : QStringList();
}

int ZipHelper::entryCount() const
{
    return thread && thread->isFinished() ? thread->entryCount() : 0;
}

QVector<ZipThread::PackedFile> ZipHelper::packedFiles() const
{
    return thread && thread->isFinished() ? thread->packedFiles()
                                          : QVector<ZipThread::PackedFile>();
}

QStringList ZipHelper::packedFolders() const
{
    return thread && thread->isFinished() ? thread->packedFolders() : QStringList();
}

void ZipHelper::onThreadFinished()
{
    emit compressed(archivePath);
}
