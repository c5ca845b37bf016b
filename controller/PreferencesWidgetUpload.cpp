// SPDX-License-Identifier: GPL-3.0-or-later
// The client's upload and share signals, files and folders handed to the program, archives,
// and what is deleted once an upload is on the service.
#include "PreferencesWidget.h"
#include "ui_PreferencesWidget.h"

#include "CompletionNotice.h"
#include "DatedFileName.h"
#include "SystemTrayIcon.h"
#include "UploadAnimation.h"
#include "UserPrivateDir.h"
#include "ZipHelper.h"

#include <QClipboard>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

namespace {

// The sources of an archive that may go with it, as they were when it was packed. Only an
// archive that holds every input and was written whole may take its sources along: when the
// archiver left out a file (unreadable, gone) the user still needs every original.
SourceSnapshot deletableSources(const ZipHelper &helper)
{
    if (!helper.succeeded() || !helper.skippedFiles().isEmpty())
        return {};
    return SourceSnapshot::take(helper.sources());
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
    Q_UNUSED(fileName)
    removeAfterUpload(ledger.complete(path, options.deleteFile, options.deleteOtherFiles));
}

void PreferencesWidget::onUploadCompleted(QString fileName)
{
    Q_UNUSED(fileName)
    if (trayIcon)
        trayIcon->setToolTip(QString());
}

void PreferencesWidget::removeAfterUpload(const UploadLedger::Cleanup &cleanup)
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
    const SourceSnapshot::Removal removal = cleanup.sources.remove();
    if (!removal.kept.isEmpty())
        qDebug() << "changed since packing, kept:" << removal.kept;
    for (const QString &path : removal.failed) {
        qDebug() << "can't delete" << path;
        showTrayMessage(tr("Error"), tr("Can't delete file ") + QFileInfo(path).fileName(), 3);
    }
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
    // A list from the desktop's selection may hold empty parts ("a;;b", a trailing ";").
    files.removeAll(QString());
    if (files.isEmpty())
        return;
    if (files.size() == 1) {
        const QString entry = files.constFirst();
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
    const QString name =
        files.size() == 1 ? QFileInfo(files.constFirst()).fileName() : QStringLiteral("Archive");
    // The archiver would leave a missing entry out without a word: the user hears of it here,
    // once for all of them.
    QStringList missing;
    for (const QString &entry : qAsConst(files))
        if (!QFileInfo::exists(entry) && !QFileInfo(entry).isSymLink())
            missing << entry;
    if (!missing.isEmpty()) {
        for (const QString &entry : qAsConst(missing))
            files.removeAll(entry);
        if (client)
            client->warningWithLog(this, appCaption() + tr(" Warning"),
                                   tr("File not found") + QStringLiteral(": ") +
                                       missing.join(QLatin1Char('\n')),
                                   true);
        if (files.isEmpty())
            return;
    }
    // The archive file appears only once its worker runs: names of archives still being packed
    // count as taken, or two lists handed over in one second would share one file.
    QStringList packing;
    for (const ZipHelper *other : findChildren<ZipHelper *>(QString(), Qt::FindDirectChildrenOnly))
        packing << other->zipName();
    const QString zipName = DatedFileName::make(
        UserPrivateDir::temporaryFolder(), name, QStringLiteral("zip"),
        QDateTime::currentDateTime(), [&packing](const QString &path) {
            return packing.contains(path) || QFileInfo::exists(path) || QFileInfo(path).isSymLink();
        });
    auto *helper = new ZipHelper(zipName, this);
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
    ledger.addArchive(path,
                      options.deleteOtherFiles ? deletableSources(*helper) : SourceSnapshot());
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

void PreferencesWidget::uploadLaunchArguments(QStringList paths)
{
    paths.removeAll(QString());
    if (paths.size() == 1 && QFileInfo(resolvePath(paths.constFirst())).isDir()) {
        startUploadingNonGrabedPath(paths.constFirst());
        return;
    }
    uploadFiles(paths);
}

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
