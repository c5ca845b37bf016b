// SPDX-License-Identifier: GPL-3.0-or-later
#include "FolderTreeLoad.h"

#include <QDir>
#include <QThread>

// Hands one archive to FolderTreeReader::unpack() on a worker thread. start() is meant to be
// called once; the thread's end is handled on this object's thread, where the flag is set before
// done() goes out.
FolderTreeLoad::FolderTreeLoad(QByteArray base64, QString temporaryFolder, bool parse,
                               QObject *parent)
    : QObject(parent), base64(std::move(base64)), temporaryFolder(std::move(temporaryFolder)),
      parse(parse)
{
}

FolderTreeLoad::~FolderTreeLoad()
{
    if (worker) {
        cancel = true;
        // The worker uses this object's members, so it must have ended before they go.
        worker->wait();
        delete worker;
    }
    if (!parse && !unpacked.folder.isEmpty())
        QDir(unpacked.folder).removeRecursively();
}

void FolderTreeLoad::start()
{
    // The worker only touches `unpacked` until it ends; the owner reads it after finished().
    worker = QThread::create([this] {
        unpacked = FolderTreeReader::unpack(base64, temporaryFolder, parse, &cancel);
        base64.clear();
    });
    connect(worker, &QThread::finished, this, [this] {
        finished = true;
        emit done();
    });
    worker->start();
}
