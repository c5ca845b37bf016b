// SPDX-License-Identifier: GPL-3.0-or-later
// The folder tree of the account and the upload folder.
#include "NimNet.h"

#include "FolderTreeLoad.h"
#include "FolderTreeReader.h"
#include "SecretText.h"
#include "ServiceSettings.h"
#include "UserPrivateDir.h"
#include "XmlBounds.h"

#include <QDebug>
#include <QDir>
#include <QDomDocument>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSettings>
#include <QTemporaryFile>
#include <QUrl>

#include <typeinfo>

namespace {

// The reply property holding the file the tree reply streams into. The file is a child of the
// reply, so a reply that ends in any way other than a listing takes it along.
const char *const replyFileProperty = "file";

QTemporaryFile *replyFile(const QNetworkReply *reply)
{
    return qobject_cast<QTemporaryFile *>(reply->property(replyFileProperty).value<QObject *>());
}

// The file a healthy tree reply streams into; null (and logged under `where`) when the reply
// failed or carries no file.
QTemporaryFile *healthyReplyFile(const QNetworkReply *reply, const char *where)
{
    if (reply->error() != QNetworkReply::NoError) {
        qDebug() << where << "reply error: " << int(reply->error());
        return nullptr;
    }
    QTemporaryFile *file = replyFile(reply);
    if (!file)
        qDebug() << where << "reply without file";
    return file;
}

void writeLog(const char *signature, const QStringList &lines)
{
    for (const QString &line : lines)
        qDebug().noquote() << signature << line;
}

void emitEntries(NimNet *client, const QVector<FolderTreeReader::Entry> &entries)
{
    for (const FolderTreeReader::Entry &entry : entries) {
        if (entry.kind == FolderTreeReader::Entry::Folder)
            emit client->treeFolder(entry.id, entry.parentId, entry.name, QString());
        else
            emit client->treeFile(entry.id, entry.parentId, entry.name, QString());
    }
}

bool isRootPath(const QString &path)
{
    return path.isEmpty() || path == QLatin1String("\\") || path == QLatin1String("/");
}

const char *const parseSignature = "virtual void NimNet::parseTreeFromFile(const QString&)";

} // namespace

void NimNet::readTree(int folderId, bool nofiles, bool onelevel)
{
    qDebug() << Q_FUNC_INFO << "reading tree";
    treeTempFile.clear();
    auto *file =
        new QTemporaryFile(UserPrivateDir::temporaryFolder() + QStringLiteral("/nimbotree"));
    if (!file->open()) {
        qDebug() << Q_FUNC_INFO << "cannot create the tree file:" << file->errorString();
        delete file;
        return;
    }

    QStringList params{apiKeyParam(), QStringLiteral("action=get_account_tree"),
                       QStringLiteral("auth_token=") + authToken,
                       QStringLiteral("folder_id=") + QString::number(folderId),
                       QStringLiteral("params[]=simple")};
    if (nofiles)
        params << QStringLiteral("params[]=nofiles");
    if (onelevel)
        params << QStringLiteral("params[]=onelevel");
    QString body = buildParams(params, REST);
    QByteArray bytes = body.toUtf8();
    SecretText::wipe(body);
    QNetworkRequest request = newRequest(apiUrl(useHttps_, REST));
    // The form type the network library would pick anyway, named to keep it from warning.
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QStringLiteral("application/x-www-form-urlencoded"));
    QNetworkReply *reply = manager->post(request, bytes);
    SecretText::wipe(bytes);
    if (!reply) {
        delete file;
        return;
    }
    // Before any reader is connected: the bounds see each piece before it is stored.
    ReplyLimit::watch(reply, treeBounds);
    file->setParent(reply);
    reply->setProperty(replyFileProperty, QVariant::fromValue<QObject *>(file));
    connect(reply, &QNetworkReply::readyRead, this, &NimNet::readTreeReadyRead);
    connectReply(reply, SLOT(readTreeFinished()),
                 SLOT(onReadTreeError(QNetworkReply::NetworkError)));
    treeTempFile = file->fileName();
}

void NimNet::readTreeReadyRead()
{
    QNetworkReply *reply = senderReply(Q_FUNC_INFO);
    if (!reply)
        return;
    QTemporaryFile *file = healthyReplyFile(reply, Q_FUNC_INFO);
    if (!file)
        return;
    if (file->size() + reply->bytesAvailable() > treeBounds.bytes) {
        // Checked before the piece is stored: the disk never holds more than the bound.
        ReplyLimit::stop(reply, ReplyLimit::TooLarge);
        return;
    }
    const QByteArray data = reply->readAll();
    const qint64 written = file->write(data);
    if (written != data.size()) {
        // A tree cut short would be read as damaged anyway; stop the download instead of
        // filling the disk further.
        qDebug() << Q_FUNC_INFO << "cannot write the tree to" << file->fileName() << ":"
                 << file->errorString();
        reply->abort();
        return;
    }
    qDebug() << Q_FUNC_INFO << written << " bytes writed to" << file->fileName();
}

void NimNet::readTreeFinished()
{
    QNetworkReply *reply = senderReply(Q_FUNC_INFO);
    if (!reply)
        return;
    QTemporaryFile *file = healthyReplyFile(reply, Q_FUNC_INFO);
    if (!file)
        return;
    // Whatever readyRead has not delivered yet belongs to the file as well.
    if (file->size() + reply->bytesAvailable() > treeBounds.bytes) {
        qDebug() << Q_FUNC_INFO
                 << "XML Error: Refused:" << ReplyLimit::text(ReplyLimit::TooLarge, treeBounds);
        return;
    }
    const QByteArray rest = reply->readAll();
    if (file->write(rest) != rest.size() || !file->flush() || !file->seek(0)) {
        qDebug() << Q_FUNC_INFO << "cannot read the tree file" << file->fileName();
        return;
    }

    // The reply carries the tree compressed, so even a large account's reply is read at once
    // here; unpacking and parsing the tree itself happen on a worker thread (processTree).
    QDomDocument document;
    QString message;
    int line = 0;
    int column = 0;
    const XmlBounds::Verdict verdict = XmlBounds::check(file, XmlBounds::treeReply);
    if (verdict.malformed) {
        qDebug() << Q_FUNC_INFO << "XML Error: Parse error at line " << verdict.line << ", "
                 << "column " << verdict.column << ": " << verdict.reason;
        return;
    }
    if (!verdict.ok) {
        qDebug() << Q_FUNC_INFO << "XML Error: Refused: " << verdict.reason;
        return;
    }
    if (!document.setContent(file, false, &message, &line, &column)) {
        qDebug() << Q_FUNC_INFO << "XML Error: Parse error at line " << line << ", "
                 << "column " << column << ": " << message;
        return;
    }
    const QDomElement root = document.documentElement();
    if (root.tagName() != QLatin1String("response")) {
        qDebug() << Q_FUNC_INFO << "XML Error: Not a response file"
                 << "\n";
        return;
    }
    const QDomNode first = root.firstChild();
    if (first.isNull()) {
        qDebug() << Q_FUNC_INFO << "XML Error: child is NULL";
        return;
    }
    if (first.nodeName() != QLatin1String("status")) {
        qDebug() << Q_FUNC_INFO << "XML Error: node name not a \"status\"\n";
        return;
    }
    const RESPONSE_STATUS status = statusFromWord(first.toElement().text());
    qDebug() << Q_FUNC_INFO << "reading tree finished with status=" << int(status);
    if (status == LISTING_OK)
        processTree(root);
    // The file goes with the reply (its parent), whatever the status was.
    file->close();
}

void NimNet::onReadTreeError(QNetworkReply::NetworkError error)
{
    onSilentError(error);
}

void NimNet::processTree(const QDomElement &root)
{
    qDebug() << Q_FUNC_INFO << "parsing Tree. root name=" << root.tagName();
    const QDomElement tree = root.firstChildElement(QStringLiteral("tree"));
    if (tree.isNull()) {
        qDebug() << Q_FUNC_INFO << "no tree in the reply";
        return;
    }

    // Decoding, unpacking and parsing run on a worker thread, so a large tree never holds up
    // this thread. A subclass may have replaced parseTreeFromFile(), which runs here: then only
    // the unpacking happens on the worker, and each file is handed to the subclass in turn.
    const bool parseOnWorker = typeid(*this) == typeid(NimNet);
    auto *load = new FolderTreeLoad(tree.text().toLatin1(), UserPrivateDir::temporaryFolder(),
                                    parseOnWorker, this);

    // Trees are reported in the order their replies finished: a load waits for the ones before.
    connect(load, &FolderTreeLoad::done, this, [this] {
        const QList<FolderTreeLoad *> loads =
            findChildren<FolderTreeLoad *>(QString(), Qt::FindDirectChildrenOnly);
        for (FolderTreeLoad *ready : loads) {
            if (!ready->isDone())
                break;
            // Out of the queue before anything is emitted, in case a receiver reads the tree
            // again and its answer arrives from inside the slot.
            ready->setParent(nullptr);
            const FolderTreeReader::Unpacked &result = ready->result();
            writeLog("void NimNet::processTree(const QDomElement&)", result.log);
            if (!ready->parsesFiles()) {
                parseTreeDir(result.folder);
            } else {
                for (const FolderTreeReader::Parsed &parsed : result.parsed) {
                    writeLog(parseSignature, parsed.log);
                    emitEntries(this, parsed.entries);
                    if (parsed.accepted)
                        emit treeFinished();
                }
            }
            ready->deleteLater();
        }
    });
    load->start();
}

void NimNet::parseTreeDir(const QString &dir)
{
    const QStringList files = FolderTreeReader::treeFiles(dir);
    for (const QString &file : files)
        parseTreeFromFile(file);
}

void NimNet::parseTreeFromFile(const QString &path)
{
    if (!wrapInRoot(path)) {
        qDebug() << Q_FUNC_INFO << "cannot wrap" << path;
        return;
    }
    const FolderTreeReader::Parsed parsed = FolderTreeReader::parseWrapped(path);
    writeLog(Q_FUNC_INFO, parsed.log);
    emitEntries(this, parsed.entries);
    if (parsed.accepted)
        emit treeFinished();
}

bool NimNet::wrapInRoot(const QString &path)
{
    return FolderTreeReader::wrapInRoot(path);
}

void NimNet::parseFolderElement(const QDomElement &folder, const QString &parentId)
{
    QVector<FolderTreeReader::Entry> entries;
    FolderTreeReader::collectFolder(folder, parentId, entries);
    emitEntries(this, entries);
}

void NimNet::parseFileElement(const QDomElement &file, const QString &parentId)
{
    emitEntries(this, {FolderTreeReader::fileEntry(file, parentId)});
}

void NimNet::createFolder(QString name, const QString &parentId, QString rest)
{
    if (!authenticated) {
        qDebug() << Q_FUNC_INFO << "emit notLoggedIn()";
        emit notLoggedIn();
        return;
    }
    // Empty levels ("/Uploads", "a//b", "a/") are no folders: a leading separator must not
    // turn a path into the root, nor a doubled one ask the service for a nameless folder.
    QStringList parts = name.replace(QLatin1Char('/'), QLatin1Char('\\'))
                            .split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    if (parts.isEmpty() && parentId == QLatin1String("0")) {
        uploadFolderName.clear();
        uploadFolderId_ = QStringLiteral("0");
        saveFolderOptions();
        emit folderCreated(QString(), QStringLiteral("0"));
        return;
    }
    if (!pendingFolderPath.isEmpty()) {
        qDebug() << Q_FUNC_INFO << "a folder path is being created, ignored:" << name;
        return;
    }
    if (parts.size() >= 2) {
        const QString first = parts.takeFirst();
        createFolder(first, parentId, parts.join(QLatin1Char('\\')));
        return;
    }
    name = parts.value(0);

    pendingFolderPath = rest;
    qDebug() << Q_FUNC_INFO << "creating folder: " << name << " parentId=" << parentId;
    // Values are percent-encoded: a name with "&", "=", "+" or "%" must reach the service as
    // the folder's name, not as further parameters.
    QString url =
        apiUrl(useHttps_, REST) + QLatin1Char('?') +
        buildParams(
            {apiKeyParam(), QStringLiteral("action=create_folder"),
             QStringLiteral("auth_token=") + authToken,
             QStringLiteral("parent_id=") + QString::fromLatin1(QUrl::toPercentEncoding(parentId)),
             QStringLiteral("name=") + QString::fromLatin1(QUrl::toPercentEncoding(name)),
             QStringLiteral("share=0")},
            REST);
    QNetworkReply *reply = manager->get(newRequest(url));
    SecretText::wipe(url);
    connectReply(reply, SLOT(createFolderFinished()),
                 SLOT(onCreateFolderError(QNetworkReply::NetworkError)));
}

void NimNet::createFolderFinished()
{
    QNetworkReply *reply = succeededReply(Q_FUNC_INFO);
    if (!reply)
        return;
    if (!authenticated) {
        // Signed out while the chain ran: the rest of the path is dropped, or no folder could
        // ever be created again after the next sign-in.
        pendingFolderPath.clear();
        qDebug() << Q_FUNC_INFO << "emit notLoggedIn()";
        emit notLoggedIn();
        return;
    }
    QDomElement root;
    RESPONSE_STATUS status = responseStatus(reply, &root);
    qDebug() << Q_FUNC_INFO << "create folder finished with status=" << int(status);
    QString id;
    if (status == CREATE_OK || status == S_FOLDER_EXISTS) {
        id = root.firstChildElement(QStringLiteral("folder"))
                 .firstChildElement(QStringLiteral("folder_id"))
                 .text()
                 .trimmed();
        if (id.isEmpty()) {
            // Without an identifier every later upload would go to a folder that does not exist.
            qDebug() << Q_FUNC_INFO << "XML Error: no folder_id in the answer";
            status = XML_ERROR;
        }
    }

    switch (status) {
    case NOT_LOGGED_IN:
    case WRONG_AUTH_TOKEN:
        pendingFolderPath.clear();
        logout();
        break;
    case CREATE_OK:
    case S_FOLDER_EXISTS:
        if (!pendingFolderPath.isEmpty()) {
            const QString next = pendingFolderPath;
            pendingFolderPath.clear();
            createFolder(next, id, QString());
        } else {
            uploadFolderId_ = id;
            saveFolderOptions();
            emit folderCreated(uploadFolderName, uploadFolderId_);
        }
        break;
    default:
        pendingFolderPath.clear();
        emit createFolderError(status);
        break;
    }
}

void NimNet::onCreateFolderError(QNetworkReply::NetworkError error)
{
    pendingFolderPath.clear();
    onError(error);
    emit createFolderError(NETWORK_ERROR);
}

void NimNet::setUploadFolder(const QString &name)
{
    if (name == uploadFolderName)
        return;
    if (isRootPath(name)) {
        qDebug() << Q_FUNC_INFO << "set upload folder = \"\"";
        uploadFolderName.clear();
        uploadFolderId_ = QStringLiteral("0");
    } else {
        qDebug() << Q_FUNC_INFO << "set upload folder =" << name;
        uploadFolderName = name;
    }
    if (authenticated)
        createFolder(uploadFolderName, QStringLiteral("0"), QString());
}

void NimNet::setUploadFolder(const QString &name, const QString &id)
{
    if (name == uploadFolderName && id == uploadFolderId_)
        return;
    qDebug() << Q_FUNC_INFO << "set upload folder =" << name << "folder id =" << id;
    uploadFolderName = name;
    uploadFolderId_ = id;
}

QString NimNet::uploadFolder() const
{
    return uploadFolderName;
}

QString NimNet::uploadFolderId() const
{
    return uploadFolderId_;
}

QString NimNet::uploadFolderLink() const
{
    if (!authenticated)
        return QString();
    // The identifier and the name are path segments: a blank, "#", "?" or "/" in a folder's
    // name must not end the path or make the link invalid.
    return (useHttps_ ? QStringLiteral("https://") : QStringLiteral("http://")) +
           ServiceSettings::mainHost() + QStringLiteral("/files/0/f/") +
           QString::fromLatin1(QUrl::toPercentEncoding(uploadFolderId_)) + QLatin1Char('/') +
           QString::fromLatin1(QUrl::toPercentEncoding(uploadFolderName));
}

void NimNet::loadFolderOptions()
{
    if (readLegacyUserRecord()) {
        QSettings().setValue(QStringLiteral("defaltuser"), QString());
        saveFolderOptions();
    }
    spaceAmount_ = 0;
    spaceUsed_ = 0;
    maxUploadSize_ = 0;
    QSettings settings;
    uploadFolderName =
        settings.value(QStringLiteral("options/uploadFolder"), QStringLiteral("Snapvale Uploads"))
            .toString();
    uploadFolderId_ =
        settings.value(QStringLiteral("options/uploadFolderId"), QString()).toString();
}

void NimNet::saveFolderOptions()
{
    QSettings settings;
    settings.setValue(QStringLiteral("options/uploadFolder"), uploadFolderName);
    settings.setValue(QStringLiteral("options/uploadFolderId"), uploadFolderId_);
}
