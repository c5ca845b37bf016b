// SPDX-License-Identifier: GPL-3.0-or-later
// The public share link of an uploaded file.
#include "NimNet.h"

#include "SecretText.h"
#include "ServiceSettings.h"
#include "ShareRequest.h"

#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTimer>

namespace {

// The queue goes on this long after a share answer.
constexpr int restartAfterShareMs = 500;
// ...and this long after a share that failed in transport.
constexpr int restartAfterShareErrorMs = 1000;

const char fileNameProperty[] = "file_name";

} // namespace

void NimNet::shareFile(const QString &id, const QString &fileName)
{
    qDebug() << Q_FUNC_INFO << "shareFile " << fileName;
    if (!authenticated) {
        qDebug() << Q_FUNC_INFO << "emit notLoggedIn()";
        emit notLoggedIn();
        return;
    }
    QString url = ShareRequest::url(ServiceSettings::mainHost(), useHttps_, apiKey_, authToken, id);
    qDebug() << Q_FUNC_INFO << "sharing file " << fileName << " id=" << id;
    QNetworkReply *reply = manager->get(newRequest(url));
    SecretText::wipe(url);
    if (!reply)
        return;
    reply->setProperty(fileNameProperty, fileName);
    connectReply(reply, SLOT(shareFileFinished()), SLOT(onShareError(QNetworkReply::NetworkError)));
}

void NimNet::shareFileFinished()
{
    qDebug() << Q_FUNC_INFO << "share File finished";
    QNetworkReply *reply = senderReply(Q_FUNC_INFO);
    if (!reply)
        return;
    if (reply->error() != QNetworkReply::NoError) {
        qDebug() << Q_FUNC_INFO << "reply error: " << int(reply->error());
        // The error slot has reported the failure; the files behind this one still go up.
        QTimer::singleShot(restartAfterShareErrorMs, this, &NimNet::startUpload);
        return;
    }
    QDomElement root;
    const RESPONSE_STATUS status = responseStatus(reply, &root);
    qDebug() << Q_FUNC_INFO << "sharing finished with status=" << int(status);
    if (status == SHARE_OK) {
        const QString publicName = root.firstChildElement(QStringLiteral("public_name")).text();
        const QString mainHost = ServiceSettings::mainHost();
        const QString link = ShareRequest::publicLink(mainHost, useHttps_, publicName);
        const QVariant name = reply->property(fileNameProperty);
        if (!ShareRequest::isAcceptableName(mainHost, useHttps_, publicName)) {
            // Only what is surely a link to the file may reach the clipboard and the recent
            // uploads; the name itself is not logged, it may be anything up to the reply's size.
            qDebug() << Q_FUNC_INFO << "public name refused, a link of" << link.size()
                     << "characters would not be a one-line link to the shared file";
            emit shareFailed(XML_ERROR);
        } else if (!name.isValid()) {
            qDebug() << Q_FUNC_INFO << "Invalid file_name in reply share";
        } else {
            emit addUploadToLog(name.toString(), link);
            emit shareSucceded(name.toString(), link);
        }
    } else if (status == NOT_LOGGED_IN) {
        logout();
    } else {
        emit shareFailed(status);
    }
    qDebug() << Q_FUNC_INFO << "trying to start uploading again";
    QTimer::singleShot(restartAfterShareMs, this, &NimNet::startUpload);
}

void NimNet::onShareError(QNetworkReply::NetworkError error)
{
    qDebug() << Q_FUNC_INFO << "shareError" << int(error);
    onError(error);
    emit shareFailed(NETWORK_ERROR);
}
