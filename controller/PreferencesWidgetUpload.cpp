// SPDX-License-Identifier: GPL-3.0-or-later
// The client's upload and share signals, files and folders handed to the program, archives,
// and what is deleted once an upload is on the service.
#include "PreferencesWidget.h"
#include "ui_PreferencesWidget.h"

#include "CompletionNotice.h"
#include "SystemTrayIcon.h"
#include "UploadAnimation.h"
#include "ZipHelper.h"

#include <QClipboard>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

namespace {

// The sources of an archive that may go with it. Only an archive that holds every input and was
// written whole may take its sources along: when the archiver left out a file (unreadable, gone)
// the user still needs every original.
QStringList deletableSources(const ZipHelper &helper)
{
    if (!helper.succeeded() || !helper.skippedFiles().isEmpty())
        return {};
    QStringList sources;
    for (const QString &source : helper.sources())
        sources << QFileInfo(source).absoluteFilePath();
    return sources;
}

} // namespace

void PreferencesWidget::queueUpload(const QString &path)
{
    if (client)
        client->addFileToUploadQueue(path);
}

void PreferencesWidget::onStartUpload()
{
    if (trayIcon) {
        trayIcon->setToolTip(QString());
        animationFrame = 0;
        trayIcon->setIcon(animationFrames.value(0, normalIcon));
    }
    startUploadAnimation();
}

void PreferencesWidget::onUploadProgress(int progress, qint64 uploaded, qint64 total)
{
    Q_UNUSED(uploaded)
    Q_UNUSED(total)
    if (progress == -1) {
        uploadProgress = -1;
        if (trayIcon)
            trayIcon->setToolTip(QString());
        return;
    }
    uploadProgress = progress;
    if (trayIcon && client)
        trayIcon->setToolTip(tr("Uploading %1 [%2%]")
                                 .arg(QFileInfo(client->currentUploadFile()).fileName())
                                 .arg(progress));
}

void PreferencesWidget::onUploadSucceeded(QString path, QString fileName)
{
    removeAfterUpload(ledger.complete(path, options.deleteFile, options.deleteOtherFiles),
                      fileName);
}

void PreferencesWidget::onUploadCompleted(QString fileName)
{
    Q_UNUSED(fileName)
    if (trayIcon)
        trayIcon->setToolTip(QString());
}

void PreferencesWidget::removeAfterUpload(const UploadLedger::Cleanup &cleanup,
                                          const QString &fileName)
{
    for (const QString &file : cleanup.files) {
        if (!QFileInfo::exists(file) && !QFileInfo(file).isSymLink())
            continue;
        if (QFile::remove(file))
            continue;
        qDebug() << "can't delete" << file;
        if (cleanup.origin == UploadLedger::Origin::Capture)
            showTrayMessage(tr("Error"), tr("can't delete file"), 3);
        else
            showTrayMessage(tr("Error"), tr("Can't delete file ") + QFileInfo(file).fileName(), 3);
    }
    for (const QString &folder : cleanup.folders) {
        if (!QDir(folder).removeRecursively())
            showTrayMessage(tr("Error"), tr("Can't delete file ") + QFileInfo(folder).fileName(),
                            3);
    }
    Q_UNUSED(fileName)
}

void PreferencesWidget::onShareSuccessfull(QString fileName, QString link)
{
    if (link.isEmpty())
        return;
    const bool copy = options.copyUrlToClipboard;
    if (copy)
        QGuiApplication::clipboard()->setText(link);
    stopUploadAnimation();
    showTrayMessage(CompletionNotice::title(), CompletionNotice::text(fileName, link, copy), 4);
    rebuildRecentMenu();
    refreshAccount();
}

void PreferencesWidget::onShareFailed(NimNet::RESPONSE_STATUS status)
{
    Q_UNUSED(status)
    stopUploadAnimation();
    setNormalIcon();
}

void PreferencesWidget::onAddUploadToLog(QString fileName, QString link)
{
    options.addRecent(fileName, link);
}

void PreferencesWidget::uploadFiles(QStringList files)
{
    if (files.isEmpty())
        return;
    if (files.size() == 1) {
        const QString entry = files.constFirst();
        if (entry.isEmpty())
            return;
        if (QFileInfo(entry).isFile()) {
            qDebug() << "startUploadingNonGrabedPath(" << entry << ")";
            startUploadingNonGrabedPath(entry);
            return;
        }
        if (!QFileInfo::exists(entry)) {
            startUploadingNonGrabedPath(entry); // says "File not found"
            return;
        }
    }
    files.removeAll(QString());
    const QString name =
        files.size() == 1 ? QFileInfo(files.constFirst()).fileName() : QStringLiteral("Archive");
    auto *helper = new ZipHelper(makeFileName(name, QStringLiteral("zip"), true), this);
    connect(helper, &ZipHelper::compressed, this, &PreferencesWidget::onCompressed);
    helper->compress(files);
    if (trayIcon)
        trayIcon->setIcon(animationFrames.value(UploadAnimation::packingFrame, normalIcon));
}

void PreferencesWidget::onCompressed(QString zipName)
{
    auto *helper = qobject_cast<ZipHelper *>(sender());
    setNormalIcon();
    if (!helper)
        return;
    helper->deleteLater();
    const QString path = QFileInfo(zipName).absoluteFilePath();
    if (!QFileInfo(path).isFile()) {
        qDebug() << "archive" << path << "was not written";
        showTrayMessage(tr("Error"), tr("Can't create the archive ") + QFileInfo(path).fileName(),
                        3);
        return;
    }
    if (!helper->skippedFiles().isEmpty())
        qDebug() << "left out of" << path << ":" << helper->skippedFiles();
    ledger.addArchive(path, options.deleteOtherFiles ? deletableSources(*helper) : QStringList());
    queueUpload(path);
}

namespace {

// An existing path as it is; else the path taken from the working folder when that exists;
// else unchanged.
QString resolvePath(const QString &path)
{
    const QFileInfo info(path);
    if (info.exists())
        return info.absoluteFilePath();
    const QFileInfo fromHere(QDir::currentPath() + QLatin1Char('/') + path);
    if (fromHere.exists())
        return fromHere.absoluteFilePath();
    return path;
}

} // namespace

void PreferencesWidget::startUploadingNonGrabedPath(const QString &path)
{
    if (path.isEmpty())
        return;
    const QString resolved = resolvePath(path);
    if (QFileInfo(resolved).isDir())
        uploadFolder(resolved);
    else
        uploadGivenFile(path);
}

void PreferencesWidget::uploadGivenFile(const QString &path)
{
    const QString resolved = resolvePath(path);
    if (QFileInfo(resolved).isFile()) {
        ledger.addGivenFile(resolved);
        queueUpload(resolved);
        return;
    }
    if (client)
        client->warningWithLog(this, appCaption() + tr(" Warning"),
                               tr("File not found") + QStringLiteral(": ") + path, true);
}

void PreferencesWidget::uploadFolder(const QString &path)
{
    const QFileInfoList entries =
        QDir(path).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                                 QDir::Name | QDir::DirsLast);
    for (const QFileInfo &entry : entries) {
        // A link to a folder could lead back up the tree; folders are followed only as such.
        if (entry.isDir() && !entry.isSymLink())
            uploadFolder(entry.absoluteFilePath());
        else if (entry.isFile())
            uploadGivenFile(entry.absoluteFilePath());
    }
}
