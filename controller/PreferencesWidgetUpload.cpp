// SPDX-License-Identifier: GPL-3.0-or-later
// The client's upload and share signals, files and folders handed to the program, archives,
// and what is deleted once an upload is on the service.
#include "PreferencesWidget.h"
#include "ui_PreferencesWidget.h"

#include "CompletionNotice.h"
#include "DatedFileName.h"
#include "SessionClipboard.h"
#include "SystemTrayIcon.h"
#include "UndecodableNames.h"
#include "UploadAnimation.h"
#include "UserPrivateDir.h"
#include "ZipHelper.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

namespace {

// The sources of an archive that may go with it, each file as it was just before it was read
// for packing. Only an archive that holds every input and was written whole may take its sources
// along: when the archiver left out a file (unreadable, gone) the user still needs every
// original.
SourceSnapshot deletableSources(const ZipHelper &helper)
{
    if (!helper.succeeded() || !helper.skippedFiles().isEmpty())
        return {};
    SourceSnapshot snapshot;
    for (const QString &folder : helper.packedFolders())
        snapshot.addFolder(folder);
    for (const ZipThread::PackedFile &file : helper.packedFiles())
        snapshot.addFile(file.path, file.stamp, file.link);
    return snapshot;
}

// File names for a notice: the first few, and how many more.
QString someNames(const QStringList &paths)
{
    constexpr int shown = 5;
    QStringList names;
    for (int i = 0; i < paths.size() && i < shown; ++i)
        names << QFileInfo(paths.at(i)).fileName();
    QString text = names.join(QStringLiteral(", "));
    if (paths.size() > shown)
        text += QCoreApplication::translate("PreferencesWidget", " and %n more", nullptr,
                                            int(paths.size() - shown));
    return text;
}

} // namespace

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
    const UploadJobs::Job *job = jobs.find(jobs.idUploading());
    if (trayIcon && job)
        trayIcon->setToolTip(tr("Uploading %1 [%2%]").arg(job->name()).arg(progress));
}

void PreferencesWidget::onUploadSucceeded(QString path, QString fileName)
{
    const int id = jobs.idSending(path);
    jobs.uploaded(id, fileName, QDateTime::currentDateTime());
    const bool recorded = ledger.originOf(path) != UploadLedger::Origin::Unknown;
    removeAfterUpload(ledger.complete(path, options.deleteFile, options.deleteOtherFiles));
    if (const UploadJobs::Job *job = jobs.find(id)) {
        // An archive of an earlier run is the program's own as well, though this run did not
        // record it: it goes the same way.
        if (!recorded && job->kind == UploadJobs::Kind::Archive &&
            QFileInfo(path).absolutePath() ==
                QFileInfo(UserPrivateDir::temporaryFolder()).absoluteFilePath())
            QFile::remove(path);
        if (job->kind == UploadJobs::Kind::Archive && !QFileInfo::exists(path))
            jobs.setCleanedUp(id);
    }
    jobsChanged();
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
        // Written to since it was handed over (during the upload, say), or replaced by another
        // file of that name: the service does not hold this, so it stays.
        if (!cleanup.stillAsRecorded(file)) {
            qDebug() << "changed since it was queued, kept:" << file;
            continue;
        }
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
    if (jobs.shared(jobs.idSharing(fileName), link, QDateTime::currentDateTime()))
        jobsChanged();
    const bool copy = options.copyUrlToClipboard;
    if (copy)
        SessionClipboard::setText(link);
    stopUploadAnimation();
    showTrayMessage(CompletionNotice::title(), CompletionNotice::text(fileName, link, copy), 4,
                    link);
    rebuildRecentMenu();
    refreshAccount();
}

void PreferencesWidget::onShareFailed(NimNet::RESPONSE_STATUS status)
{
    onSharingFailed(status);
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
    if (zipName.isEmpty()) {
        showTrayMessage(tr("Error"), tr("Can't create the archive ") + name, 3);
        return;
    }
    auto *helper = new ZipHelper(zipName, this);
    helper->setProperty("job", jobs.add(UploadJobs::Kind::Archive, UploadJobs::State::Packing,
                                        zipName, QDateTime::currentDateTime(), files));
    jobsChanged();
    writeJournal();
    connect(helper, &ZipHelper::compressed, this, &PreferencesWidget::onCompressed);
    helper->compress(files);
    if (trayIcon)
        trayIcon->setIcon(animationFrames.value(UploadAnimation::packingFrame, normalIcon));
}

void PreferencesWidget::onCompressed(QString zipName)
{
    auto *helper = qobject_cast<ZipHelper *>(sender());
    if (!helper)
        return;
    helper->deleteLater();
    const int id = helper->property("job").toInt();
    const auto failed = [this, id](const QString &why) {
        failJob(id, UploadJobs::Failure::Final, why);
        jobs.setCleanedUp(id);
    };
    // Packing ended for this archive; another may still be packing.
    jobs.queue(id, QDateTime::currentDateTime(), QFileInfo(zipName).size());
    if (trayIcon && jobs.anyPacking())
        trayIcon->setIcon(animationFrames.value(UploadAnimation::packingFrame, normalIcon));
    else if (!client || !client->isUploading())
        setNormalIcon();
    const QString path = QFileInfo(zipName).absoluteFilePath();
    // A truncated archive (a full disk, a write error) is never uploaded as if it were whole.
    if (!QFileInfo(path).isFile() || !helper->archiveComplete()) {
        qDebug() << "archive" << path << "was not written";
        QFile::remove(path);
        failed(tr("Can't create the archive ") + QFileInfo(path).fileName());
        showTrayMessage(tr("Error"), tr("Can't create the archive ") + QFileInfo(path).fileName(),
                        3);
        return;
    }
    const QStringList leftOut = helper->skippedFiles();
    if (!leftOut.isEmpty())
        qDebug() << "left out of" << path << ":" << leftOut;
    // An archive with nothing in it is no upload of what the user gave.
    if (helper->entryCount() == 0) {
        QFile::remove(path);
        failed(tr("Nothing to pack into %1").arg(QFileInfo(path).fileName()));
        showTrayMessage(tr("Nothing uploaded"),
                        leftOut.isEmpty()
                            ? tr("Nothing to pack into %1").arg(QFileInfo(path).fileName())
                            : tr("Could not be read: %1").arg(someNames(leftOut)),
                        2);
        return;
    }
    if (!leftOut.isEmpty())
        showTrayMessage(
            tr("Not everything was packed"),
            tr("Left out of %1: %2").arg(QFileInfo(path).fileName(), someNames(leftOut)), 2);
    ledger.addArchive(path,
                      options.deleteOtherFiles ? deletableSources(*helper) : SourceSnapshot());
    queueUpload(path, UploadJobs::Kind::Archive, id);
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
    if (!QFileInfo(resolved).isDir()) {
        uploadGivenFile(path);
        return;
    }
    QStringList leftOut;
    uploadFolder(resolved, leftOut);
    if (!leftOut.isEmpty()) {
        qDebug() << "left out of" << resolved << ":" << leftOut;
        showTrayMessage(
            tr("Not everything was uploaded"),
            tr("Left out of %1: %2").arg(QFileInfo(resolved).fileName(), someNames(leftOut)), 2);
    }
}

void PreferencesWidget::uploadGivenFile(const QString &path)
{
    const QString resolved = resolvePath(path);
    if (QFileInfo(resolved).isFile()) {
        ledger.addGivenFile(resolved);
        queueUpload(resolved, UploadJobs::Kind::Given);
        return;
    }
    if (client)
        client->warningWithLog(this, appCaption() + tr(" Warning"),
                               tr("File not found") + QStringLiteral(": ") + path, true);
}

void PreferencesWidget::uploadFolder(const QString &path, QStringList &leftOut)
{
    // Names the folder listing cannot spell are passed over by it: they are left out, and said.
    leftOut << UndecodableNames::in(path);
    const QFileInfoList entries = QDir(path).entryInfoList(
        QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
        QDir::Name | QDir::DirsLast);
    for (const QFileInfo &entry : entries) {
        // A link to a folder could lead back up the tree; folders are followed only as such.
        if (entry.isDir() && !entry.isSymLink())
            uploadFolder(entry.absoluteFilePath(), leftOut);
        else if (entry.isFile())
            uploadGivenFile(entry.absoluteFilePath());
        else if (!entry.isDir())
            // FIFOs, sockets and devices (reading them may never end), dangling links, and
            // names that are no valid text in the file system's encoding.
            leftOut << entry.absoluteFilePath();
    }
}
