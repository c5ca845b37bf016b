// SPDX-License-Identifier: GPL-3.0-or-later
// The folder tree of the account and the upload folder.
#include "NimNet.h"

#include <QDebug>
#include <QSettings>

void NimNet::readTree(int folderId, bool nofiles, bool onelevel)
{
    Q_UNUSED(folderId)
    Q_UNUSED(nofiles)
    Q_UNUSED(onelevel)
}

void NimNet::readTreeReadyRead() {}

void NimNet::readTreeFinished() {}

void NimNet::onReadTreeError(QNetworkReply::NetworkError error)
{
    Q_UNUSED(error)
}

void NimNet::processTree(const QDomElement &root)
{
    Q_UNUSED(root)
}

void NimNet::parseTreeDir(const QString &dir)
{
    Q_UNUSED(dir)
}

void NimNet::parseTreeFromFile(const QString &path)
{
    Q_UNUSED(path)
}

bool NimNet::wrapInRoot(const QString &path)
{
    Q_UNUSED(path)
    return false;
}

void NimNet::parseFolderElement(const QDomElement &folder, const QString &parentId)
{
    Q_UNUSED(folder)
    Q_UNUSED(parentId)
}

void NimNet::parseFileElement(const QDomElement &file, const QString &parentId)
{
    Q_UNUSED(file)
    Q_UNUSED(parentId)
}

void NimNet::createFolder(QString name, const QString &parentId, QString rest)
{
    Q_UNUSED(name)
    Q_UNUSED(parentId)
    Q_UNUSED(rest)
}

void NimNet::createFolderFinished() {}

void NimNet::onCreateFolderError(QNetworkReply::NetworkError error)
{
    Q_UNUSED(error)
}

void NimNet::setUploadFolder(const QString &name)
{
    Q_UNUSED(name)
}

void NimNet::setUploadFolder(const QString &name, const QString &id)
{
    Q_UNUSED(name)
    Q_UNUSED(id)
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
    return QString();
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
