// SPDX-License-Identifier: GPL-3.0-or-later
// The upload queue and the multipart upload.
#include "NimNet.h"

#include "NetworkState.h"
#include "QUpFile.h"
#include "SecretText.h"
#include "ServiceSettings.h"
#include "UploadReply.h"
#include "UploadRequest.h"

#include <QDebug>
#include <QFileInfo>
#include <QNetworkRequest>
#include <QTimer>

namespace {

// Delays before the queue is tried again, by cause.
constexpr int afterRefusalMs = 500;
constexpr int afterTransportErrorMs = 1000;
constexpr int afterOpenFailureMs = 2000;
constexpr int whileAuthCheckMs = 2000;
constexpr int whileOfflineMs = 15000;
constexpr int afterReconnectMs = 15000;
constexpr int whileBusyMs = 15000;
// Right after a sign-in, or when another folder was chosen, the upload folder is being created
// and has no identifier yet; uploads wait for it, this often and at most this many times.
constexpr int whileFolderMs = 250;
constexpr int maxFolderWaits = 80;

// The transport closing the connection after the whole body had gone out is no transport error
// to show; the upload is still reported as failed, since no answer says the file was kept.
bool wholeBodySent(qint64 sent, qint64 total)
{
    return total > 0 && sent == total;
}

// Set on an upload reply whose connection closed after the whole body had gone out.
const char closedAfterBodyProperty[] = "closedAfterBody";

} // namespace

void NimNet::addFileToUploadQueue(const QString &path)
{
    if (uploadQueue.contains(path)) {
        qDebug() << Q_FUNC_INFO << "file " << path << " already in upload queue";
        return;
    }
    const qint64 size = QFileInfo(path).size();
    if (authenticated && maxUploadSize_ > 0 && double(size) > maxUploadSize_) {
        qDebug() << Q_FUNC_INFO << "file " << path << " size " << size << " limit "
                 << qint64(maxUploadSize_) << " exceeded.";
        emit fileSizeLimit(path);
        return;
    }
    uploadQueue.append(path);
    uploadQueue.removeDuplicates();
    qDebug() << Q_FUNC_INFO << "file " << path << " added to queue";
    emit uploadQueueChanged();
    if (!uploadReply)
        startUpload();
}

void NimNet::startUpload()
{
    qDebug() << Q_FUNC_INFO << "start upload called";
    if (uploadQueue.isEmpty()) {
        emit queueEmpty();
        return;
    }
    if (!authenticated) {
        if (authInProgress) {
            checkAuth();
            QTimer::singleShot(whileAuthCheckMs, this, &NimNet::startUpload);
        } else {
            qDebug() << Q_FUNC_INFO << "emit notLoggedIn()";
            emit notLoggedIn();
        }
        return;
    }
    if (!NetworkState::isOnline(NetworkState::isLoopbackHost(ServiceSettings::uploadHost()))) {
        if (wasDisconnected) {
            qDebug() << Q_FUNC_INFO << "still no connection";
        } else {
            qDebug() << Q_FUNC_INFO << "disconnected from network";
            emit disconnected();
        }
        wasDisconnected = true;
        QTimer::singleShot(whileOfflineMs, this, &NimNet::startUpload);
        return;
    }
    if (wasDisconnected) {
        qDebug() << Q_FUNC_INFO << "connected after disconnect. waiting a little...";
        wasDisconnected = false;
        QTimer::singleShot(afterReconnectMs, this, &NimNet::startUpload);
        return;
    }
    wasDisconnected = false;
    if (uploadFile || uploadReply) {
        QTimer::singleShot(whileBusyMs, this, &NimNet::startUpload);
        return;
    }
    if (uploadFolderId_.isEmpty() && folderWaits < maxFolderWaits) {
        // Sent now, the upload would name no folder and be refused.
        ++folderWaits;
        QTimer::singleShot(whileFolderMs, this, &NimNet::startUpload);
        return;
    }
    folderWaits = 0;

    emit startUploadSignal();

    QString path;
    while (path.isEmpty() && !uploadQueue.isEmpty())
        path = uploadQueue.takeFirst();
    if (path.isEmpty()) {
        qDebug() << Q_FUNC_INFO << "trying to startUpload with an empty list";
        return;
    }
    const qint64 size = QFileInfo(path).size();
    if (maxUploadSize_ > 0 && double(size) > maxUploadSize_) {
        qDebug() << Q_FUNC_INFO << "file " << path << " size " << size << " limit "
                 << qint64(maxUploadSize_) << " exceeded.";
        emit fileSizeLimit(path);
        emit uploadQueueChanged();
        // The refused file is dropped; the files behind it go on rather than wait for another
        // trigger that may never come.
        QTimer::singleShot(0, this, &NimNet::startUpload);
        return;
    }

    QString url =
        UploadRequest::url(ServiceSettings::uploadHost(), useHttps_, authToken, uploadFolderId_);
    QNetworkRequest request = newRequest(url);
    SecretText::wipe(url);
    const QByteArray boundary = UploadRequest::newBoundary();
    const QByteArray host = request.url().host(QUrl::FullyEncoded).toUtf8();
    const QList<UploadRequest::Header> headers =
        UploadRequest::headers(host, ServiceSettings::domain(), boundary);
    for (const UploadRequest::Header &header : headers)
        request.setRawHeader(header.first, header.second);

    currentUploadPath = path;
    uploadFile = new QUpFile(path, UploadRequest::bodyHeader(boundary, path),
                             UploadRequest::bodyFooter(boundary), this);
    if (!uploadFile->openFile()) {
        delete uploadFile;
        uploadFile = nullptr;
        qDebug() << Q_FUNC_INFO << "cannot open file " << path;
        emit uploadFailed(path, FILE_OPEN_ERROR);
        currentUploadPath.clear();
        emit uploadQueueChanged();
        QTimer::singleShot(afterOpenFailureMs, this, &NimNet::startUpload);
        return;
    }

    // Progress of this upload only: a transport error before its first report must not be
    // mistaken for the end of a body that was sent whole.
    bytesSent = 0;
    bytesTotal = -1;
    lastProgress = -1;
    emit uploadQueueChanged();
    qDebug() << Q_FUNC_INFO << "starting uploading " << path;
    // Not through the manager: it would hand the body over to its own thread in small copies.
    uploadReply = new UploadReply(request, uploadFile, this, uploadConnections);
    uploadClock.start();
    connect(uploadReply, &QNetworkReply::finished, uploadReply, &QObject::deleteLater);
    connectReply(uploadReply, SLOT(uploadFinished()),
                 SLOT(onUploadError(QNetworkReply::NetworkError)));
    connect(uploadReply, &QNetworkReply::uploadProgress, this, &NimNet::onUploadProgress);
}

void NimNet::closeFile()
{
    if (uploadReply)
        qDebug() << Q_FUNC_INFO << "WARNING closing file while upload in progress.";
    currentUploadPath.clear();
    if (uploadFile) {
        qDebug() << Q_FUNC_INFO << "Uploading file closed";
        uploadFile->close();
        // This may run inside a slot of the upload's reply, which reads from the device; once
        // closed the device answers any read with an error, and it goes when the slot is done.
        uploadFile->deleteLater();
        uploadFile = nullptr;
    }
    emit uploadQueueChanged();
}

void NimNet::abortCurrentUpload()
{
    if (!uploadReply)
        return;
    // The aborted file goes back to the head of the queue: an abort (sign-out, sleep) is no
    // reason to lose it. The restart waits for the event loop, so that a sign-out in progress
    // has taken effect before the queue looks at the session again.
    const QString path = currentUploadFile();
    QNetworkReply *reply = uploadReply;
    uploadReply = nullptr;
    reply->abort();
    if (!path.isEmpty() && !uploadQueue.contains(path))
        uploadQueue.prepend(path);
    if (!uploadQueue.isEmpty())
        QTimer::singleShot(0, this, &NimNet::startUpload);
    else
        emit uploadQueueChanged();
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

void NimNet::uploadFinished()
{
    QNetworkReply *reply = senderReply(Q_FUNC_INFO);
    if (reply && uploadReply && reply != uploadReply) {
        // An upload aborted earlier; the running one and its file are not this reply's.
        qDebug() << Q_FUNC_INFO << "finished reply of an earlier upload ignored";
        return;
    }
    lastProgress = -1;
    uploadReply = nullptr;
    const QString path = currentUploadPath;
    closeFile();
    if (!reply) {
        QTimer::singleShot(afterTransportErrorMs, this, &NimNet::startUpload);
        return;
    }
    // Decided when the error came, from the progress this very reply had reported.
    const bool closedAfterBody = reply->property(closedAfterBodyProperty).toBool();
    if (reply->error() != QNetworkReply::NoError && !closedAfterBody) {
        qDebug() << Q_FUNC_INFO << "reply error: " << int(reply->error());
        QTimer::singleShot(afterTransportErrorMs, this, &NimNet::startUpload);
        return;
    }
    if (!authenticated) {
        qDebug() << Q_FUNC_INFO << "emit notLoggedIn()";
        emit notLoggedIn();
        return;
    }
    QDomElement root;
    const RESPONSE_STATUS status = responseStatus(reply, &root);
    qDebug() << Q_FUNC_INFO << "upload finished with status=" << int(status);
    if (status == WRONG_AUTH_TOKEN)
        authenticated = false;
    if (closedAfterBody) {
        // The whole body left, but no answer came: whether the service kept the file cannot be
        // known (it may have dropped it, or stopped before storing it). Taking it for uploaded
        // would lose such a file without a word, so the user is told it failed.
        qDebug() << Q_FUNC_INFO
                 << "Server closed connection (error #2) after the whole file was sent, without "
                    "an answer: reported as failed";
        noteFailure(reply, QNetworkReply::RemoteHostClosedError);
        emit uploadFailed(path, NETWORK_ERROR);
        QTimer::singleShot(afterRefusalMs, this, &NimNet::startUpload);
        return;
    }
    if (status != UPLOAD_OK) {
        emit uploadFailed(path, status);
        qDebug() << Q_FUNC_INFO << "trying to start uploading again";
        QTimer::singleShot(afterRefusalMs, this, &NimNet::startUpload);
        return;
    }
    const QDomElement file =
        root.firstChildElement(QStringLiteral("files")).firstChildElement(QStringLiteral("file"));
    const QString fileName = file.attribute(QStringLiteral("file_name"));
    const QString id = file.attribute(QStringLiteral("id"));
    if (fileName.isEmpty() || id.isEmpty()) {
        // Accepted, but without a name and id there is no link to ask for: reported as the
        // malformed answer it is, and the queue goes on.
        qDebug() << Q_FUNC_INFO << "upload reply without file name or id";
        emit uploadFailed(path, XML_ERROR);
        QTimer::singleShot(afterRefusalMs, this, &NimNet::startUpload);
        return;
    }
    uplink.record(bytesTotal, uploadClock.elapsed());
    shareFile(id, fileName);
    emit uploadSucceeded(path, fileName);
    emit uploadComplete(fileName);
}

void NimNet::onUploadError(QNetworkReply::NetworkError error)
{
    if (error == QNetworkReply::OperationCanceledError) {
        emit uploadQueueChanged();
        return;
    }
    if (error == QNetworkReply::RemoteHostClosedError && wholeBodySent(bytesSent, bytesTotal)) {
        if (QObject *reply = sender())
            reply->setProperty(closedAfterBodyProperty, true);
        emit uploadQueueChanged();
        return;
    }
    if (sleptDuringUpload || resumedFromSleep) {
        addFileToUploadQueue(currentUploadFile());
        sleptDuringUpload = false;
        resumedFromSleep = false;
        emit uploadQueueChanged();
        return;
    }
    onError(error);
    emit uploadFailed(currentUploadFile(), NETWORK_ERROR);
    emit uploadQueueChanged();
}

void NimNet::onUploadProgress(qint64 uploaded, qint64 total)
{
    bytesTotal = total;
    bytesSent = uploaded;
    if (total <= 0) {
        lastProgress = -1;
        return;
    }
    const int percentage = int(double(uploaded) / double(total) * 100.0);
    if (percentage != lastProgress) {
        lastProgress = percentage;
        qDebug() << Q_FUNC_INFO << "Upload progress" << percentage << "%"
                 << "uploaded" << uploaded << "/" << total;
    }
    emit uploadProgressSignal(lastProgress, uploaded, total);
}
