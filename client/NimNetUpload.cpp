// SPDX-License-Identifier: GPL-3.0-or-later
// The upload queue and the multipart upload.
#include "NimNet.h"

#include "QUpFile.h"

#include <QDebug>

void NimNet::addFileToUploadQueue(const QString &path)
{
    Q_UNUSED(path)
}

void NimNet::startUpload() {}

void NimNet::closeFile()
{
    currentUploadPath.clear();
    if (uploadFile) {
        uploadFile->close();
        delete uploadFile;
        uploadFile = nullptr;
    }
}

void NimNet::abortCurrentUpload()
{
    if (!uploadReply)
        return;
    QNetworkReply *reply = uploadReply;
    uploadReply = nullptr;
    reply->abort();
}

int NimNet::queueSize() const
{
    return int(uploadQueue.size());
}

bool NimNet::isUploading() const
{
    return uploadReply != nullptr;
}

QString NimNet::currentUploadFile() const
{
    return uploadFile ? currentUploadPath : QString();
}

void NimNet::uploadFinished() {}

void NimNet::onUploadError(QNetworkReply::NetworkError error)
{
    Q_UNUSED(error)
}

void NimNet::onUploadProgress(qint64 uploaded, qint64 total)
{
    Q_UNUSED(uploaded)
    Q_UNUSED(total)
}
