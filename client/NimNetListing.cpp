// SPDX-License-Identifier: GPL-3.0-or-later
// What the upload folder holds: asked before a file is sent again, so that a file the service
// stored whole (before a crash, a cut connection) is not stored twice.
#include "NimNet.h"

#include "FolderTreeLoad.h"
#include "SecretText.h"
#include "UserPrivateDir.h"
#include "XmlBounds.h"

#include <QBuffer>
#include <QDebug>
#include <QDomDocument>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>

// Asks for the folder's content and answers through uploadFolderListed(). With no session or no
// numeric folder id the signal comes before this method returns, so connect to it first. The list
// counts only when the flag is true.
void NimNet::listUploadFolder()
{
    bool numeric = false;
    const int folderId = uploadFolderId_.toInt(&numeric);
    if (!authenticated || !numeric) {
        qDebug() << Q_FUNC_INFO << "no upload folder to list";
        emit uploadFolderListed(false, {});
        return;
    }
    QStringList params{apiKeyParam(),
                       QStringLiteral("action=get_account_tree"),
                       QStringLiteral("auth_token=") + authToken,
                       QStringLiteral("folder_id=") + QString::number(folderId),
                       QStringLiteral("params[]=simple"),
                       QStringLiteral("params[]=onelevel")};
    QString body = buildParams(params, REST);
    QByteArray bytes = body.toUtf8();
    SecretText::wipe(body);
    QNetworkRequest request = newRequest(apiUrl(useHttps_, REST));
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QStringLiteral("application/x-www-form-urlencoded"));
    QNetworkReply *reply = manager->post(request, bytes);
    SecretText::wipe(bytes);
    // Without a reply no finished signal would come, so the failure is reported here.
    if (!reply) {
        emit uploadFolderListed(false, {});
        return;
    }
    ReplyLimit::watch(reply, treeBounds);
    sendFormBodyAtOnce(reply);
    connect(reply, &QNetworkReply::sslErrors, this, &NimNet::onSslError);
    // Kept by value, so a change of uploadFolderId_ during the request does not affect the filter.
    // Taken from the number, it is also normalised: "012" becomes "12".
    const QString listed = QString::number(folderId);
    connect(reply, &QNetworkReply::finished, this, [this, reply, listed] {
        // Asked for first so that every return below frees the reply; it stays usable until
        // control is back in the event loop.
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError) {
            qDebug() << "void NimNet::listUploadFolder()"
                     << "reply error: " << int(reply->error());
            emit uploadFolderListed(false, {});
            return;
        }
        QByteArray answer = reply->readAll();
        QBuffer buffer(&answer);
        buffer.open(QIODevice::ReadOnly);
        // The bounds are checked on the raw bytes before QDomDocument builds the whole document in
        // memory.
        const XmlBounds::Verdict verdict = XmlBounds::check(&buffer, XmlBounds::treeReply);
        QDomDocument document;
        if (!verdict.ok || !document.setContent(answer)) {
            emit uploadFolderListed(false, {});
            return;
        }
        const QDomElement root = document.documentElement();
        const QDomElement tree = root.firstChildElement(QStringLiteral("tree"));
        if (statusFromWord(root.firstChildElement(QStringLiteral("status")).text()) != LISTING_OK ||
            tree.isNull()) {
            emit uploadFolderListed(false, {});
            return;
        }
        // Unpacked and read on a worker, like the folder tree; held apart from the tree's own
        // loads, which are the client's direct children.
        auto *holder = new QObject(this);
        auto *load = new FolderTreeLoad(tree.text().toLatin1(), UserPrivateDir::temporaryFolder(),
                                        true, holder);
        // Connected before start(), so the result cannot be missed.
        connect(load, &FolderTreeLoad::done, this, [this, holder, load, listed] {
            QVector<ListedFile> files;
            bool ok = load->result().ok;
            for (const FolderTreeReader::Parsed &parsed : load->result().parsed) {
                // One part that was not accepted makes the whole listing fail, even if other parts
                // gave files.
                ok = ok && parsed.accepted;
                for (const FolderTreeReader::Entry &entry : parsed.entries)
                    if (entry.kind == FolderTreeReader::Entry::File && entry.parentId == listed)
                        files.append({entry.id, entry.name, entry.size});
            }
            // Deleted later, not at once, because the load it holds is still emitting the signal
            // handled here.
            holder->deleteLater();
            emit uploadFolderListed(ok, files);
        });
        load->start();
    });
}
