// SPDX-License-Identifier: GPL-3.0-or-later
// Every upload as a job: handing it to the client, the journal, taking up the jobs of an earlier
// run, retrying after network failures, and cleaning the private folder.
#include "PreferencesWidget.h"
#include "ui_PreferencesWidget.h"

#include "FileTypeTable.h"
#include "HistoryWindow.h"
#include "NetworkState.h"
#include "PlainMessageBox.h"
#include "ServiceSettings.h"
#include "StoredCopy.h"
#include "UploadFailure.h"
#include "UserPrivateDir.h"
#include "ZipHelper.h"

#include <QClipboard>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPushButton>
#include <QUrl>

namespace {

// While the network is known to be down, a due retry looks again this often.
constexpr int offlinePollMs = 2000;
// How long the service is given to store an upload that was arriving when the program ended.
constexpr int resumeSettleMs = 3000;

QDateTime now()
{
    return QDateTime::currentDateTime();
}

bool inPrivateFolder(const QString &path)
{
    return QFileInfo(path).absolutePath() ==
           QFileInfo(UserPrivateDir::temporaryFolder()).absoluteFilePath();
}

} // namespace

void PreferencesWidget::queueUpload(const QString &path, UploadJobs::Kind kind, int jobId)
{
    int id = jobId;
    if (!id) {
        // Queued twice while it waits: the client keeps one, and so do the jobs.
        const int queued = jobs.idOfPath(path);
        if (queued && jobs.find(queued)->state == UploadJobs::State::Queued)
            return;
        id = jobs.add(kind,
                      kind == UploadJobs::Kind::Capture ? UploadJobs::State::Saved
                                                        : UploadJobs::State::Given,
                      path, now());
    }
    jobs.queue(id, now(), QFileInfo(path).size());
    jobsChanged();
    // A new job is on disk before the client sees it: what the user handed over is never only
    // in memory. Later steps are written once per turn of the event loop.
    if (!jobId)
        writeJournal();
    if (client)
        client->addFileToUploadQueue(path);
}

void PreferencesWidget::jobsChanged()
{
    if (historyWindow && historyWindow->isVisible())
        historyWindow->setJobs(jobs);
    if (!journalTimer.isActive())
        journalTimer.start();
    planRetry();
    if (quitWhenQueueEmpty)
        QTimer::singleShot(0, this, &PreferencesWidget::onQueueEmpty);
}

void PreferencesWidget::planRetry()
{
    retryTimer.stop();
    // While jobs wait for their next try the network is looked at every few seconds too: when
    // it comes back after being down, they are tried at once.
    const QDateTime next = jobs.nextRetry();
    if (next.isValid())
        retryTimer.start(int(qBound<qint64>(0, now().msecsTo(next), offlinePollMs)));
}

void PreferencesWidget::writeJournal()
{
    journalTimer.stop();
    jobs.prune();
    QString error;
    if (!journal.write(jobs, &error))
        qDebug() << "can't write the journal of jobs" << journal.path() << ":" << error;
}

void PreferencesWidget::failJob(int id, UploadJobs::Failure failure, const QString &error)
{
    if (!id)
        return;
    jobs.fail(id, failure, error, now(), quitWhenQueueEmpty, retrySchedule);
    jobsChanged();
}

void PreferencesWidget::onClientQueueChanged()
{
    if (!client)
        return;
    const QString current = client->currentUploadFile();
    if (current.isEmpty())
        return;
    const int id = jobs.idSending(current);
    // Not written down: a queued job and one being sent are taken up alike after a crash, so
    // this step costs the journal nothing.
    if (id && jobs.startUpload(id, now()) && historyWindow && historyWindow->isVisible())
        historyWindow->setJobs(jobs);
}

void PreferencesWidget::onSharingFailed(NimNet::RESPONSE_STATUS status)
{
    // The client shares one upload at a time, right after it: the oldest job in that step.
    for (const UploadJobs::Job &job : jobs.all())
        if (job.state == UploadJobs::State::Sharing) {
            failJob(job.id, UploadJobs::Failure::Final,
                    tr("Uploaded, but no link came (error %1)").arg(int(status)));
            return;
        }
}

void PreferencesWidget::retryDueJobs()
{
    // Known to be down: nothing is tried (nor counted) until it is back.
    if (!NetworkState::isOnline(NetworkState::isLoopbackHost(ServiceSettings::uploadHost()))) {
        networkWasDown = true;
        retryTimer.start(offlinePollMs);
        return;
    }
    QVector<int> due = jobs.dueForRetry(now());
    if (networkWasDown) {
        // Back: whatever waits goes now.
        networkWasDown = false;
        due = jobs.dueForRetry(QDateTime(QDate(9999, 1, 1), QTime(0, 0)));
    }
    if (due.isEmpty()) {
        planRetry();
        return;
    }
    for (int id : due) {
        qDebug() << "trying again:" << jobs.find(id)->path;
        resend(id, false);
    }
}

void PreferencesWidget::resend(int id, bool fresh)
{
    if (!jobs.find(id) || checking.contains(id))
        return;
    // Out of the retry plan while the listing is asked for.
    jobs.retry(id, now(), fresh);
    checking << id;
    if (checking.size() == 1 && client)
        client->listUploadFolder();
}

void PreferencesWidget::onUploadFolderListed(bool ok, const QVector<NimNet::ListedFile> &files)
{
    const QVector<int> ids = checking;
    checking.clear();
    QStringList gone;
    for (int id : ids) {
        const UploadJobs::Job *job = jobs.find(id);
        if (!job || UploadJobs::isFinished(job->state))
            continue;
        const QFileInfo local(job->path);
        const qint64 size = job->size >= 0 ? job->size : local.size();
        const int stored = ok ? StoredCopy::find(files, job->name(), job->storedName, size) : -1;
        if (stored >= 0) {
            // On the service whole already: only its link is missing.
            const NimNet::ListedFile &file = files.at(stored);
            qDebug() << "already stored as" << file.name << ", not sent again:" << job->path;
            jobs.uploaded(id, file.name, now());
            if (job->kind == UploadJobs::Kind::Archive && inPrivateFolder(job->path)) {
                QFile::remove(job->path);
                jobs.setCleanedUp(id);
            }
            if (client)
                client->shareFile(file.id, file.name);
            continue;
        }
        if (!local.isFile()) {
            jobs.fail(id, UploadJobs::Failure::Final, tr("File not found"), now(), false);
            if (!job->goneReported)
                gone << job->name();
            jobs.setGoneReported(id);
            continue;
        }
        queueUpload(job->path, job->kind, id);
    }
    jobsChanged();
    if (!gone.isEmpty())
        showTrayMessage(tr("Not uploaded"),
                        tr("No longer there: %1").arg(gone.join(QStringLiteral(", "))), 2);
    // Asked for while this listing was on its way.
    if (!checking.isEmpty() && client)
        client->listUploadFolder();
}

void PreferencesWidget::resumeJobs()
{
    if (jobsResumed || !client || !client->isAuthenticated())
        return;
    jobsResumed = true;
    QStringList gone;
    for (int id : jobs.interrupted()) {
        const UploadJobs::Job job = *jobs.find(id);
        // Waiting for a retry already: the retry timer takes it up.
        if (job.state == UploadJobs::State::Queued && job.retryAt.isValid())
            continue;
        if (job.state == UploadJobs::State::Packing) {
            QStringList sources;
            for (const QString &source : job.sources)
                if (QFileInfo::exists(source))
                    sources << source;
            if (sources.isEmpty()) {
                jobs.fail(id, UploadJobs::Failure::Final, tr("File not found"), now(), false);
                if (!job.goneReported)
                    gone << job.name();
                jobs.setGoneReported(id);
                continue;
            }
            // Packed again from the start; its sources stay where they are.
            QFile::remove(job.path);
            auto *helper = new ZipHelper(job.path, this);
            helper->setProperty("job", id);
            connect(helper, &ZipHelper::compressed, this, &PreferencesWidget::onCompressed);
            helper->compress(sources);
            continue;
        }
        qDebug() << "resuming the upload of" << job.path;
        // Sent again unless the service has it. One that was being sent when the program ended
        // may still be arriving there (its last bytes were on their way): the listing waits a
        // moment for the service to store what it received.
        if (job.state == UploadJobs::State::Queued || job.state == UploadJobs::State::Uploading)
            QTimer::singleShot(resumeSettleMs, this, [this, id] { resend(id); });
        else
            resend(id);
    }
    jobsChanged();
    if (!gone.isEmpty())
        showTrayMessage(tr("Not uploaded"),
                        tr("No longer there: %1").arg(gone.join(QStringLiteral(", "))), 2);
    offerRetries();
}

void PreferencesWidget::offerRetries()
{
    const QVector<int> offered = jobs.offeredForRetry();
    if (offered.isEmpty())
        return;
    QStringList names;
    for (int id : offered)
        names << jobs.find(id)->name();
    PlainMessageBox *box =
        openMessageBox(QMessageBox::Warning, appCaption(),
                       tr("Some uploads did not finish before the program ended"),
                       QMessageBox::Retry | QMessageBox::Cancel);
    box->setInformativeText(names.join(QLatin1Char('\n')));
    box->setDefaultButton(QMessageBox::Retry);
    connect(box, &QDialog::finished, this, [this, offered](int answer) {
        for (int id : offered) {
            const UploadJobs::Job *job = jobs.find(id);
            if (!job || !job->offerRetry)
                continue;
            jobs.clearOfferRetry(id);
            if (answer == QMessageBox::Retry)
                resend(id);
        }
        jobsChanged();
    });
}

void PreferencesWidget::cleanPrivateFolder()
{
    QStringList owned;
    for (const UploadJobs::Job &job : jobs.all())
        if (!UploadJobs::isFinished(job.state))
            owned << QFileInfo(job.path).absoluteFilePath();
    const QDir folder(UserPrivateDir::temporaryFolder());
    // Only what the program packs there for uploads: the log and recordings stay.
    const QFileInfoList archives =
        folder.entryInfoList({QStringLiteral("*.zip")}, QDir::Files | QDir::Hidden);
    for (const QFileInfo &archive : archives) {
        if (owned.contains(archive.absoluteFilePath()))
            continue;
        qDebug() << "removing an archive no job owns:" << archive.absoluteFilePath();
        QFile::remove(archive.absoluteFilePath());
    }
    for (const UploadJobs::Job &job : jobs.all())
        if (UploadJobs::isFinished(job.state) && job.kind == UploadJobs::Kind::Archive &&
            !job.cleanedUp && !QFileInfo::exists(job.path))
            jobs.setCleanedUp(job.id);
}

void PreferencesWidget::cancelUnfinishedJobs()
{
    for (int id : jobs.interrupted()) {
        const UploadJobs::Job *job = jobs.find(id);
        // An archive still being packed is removed at the next start, once its packer is gone.
        const bool packed = job->state != UploadJobs::State::Packing;
        jobs.cancel(id, now());
        if (job->kind == UploadJobs::Kind::Archive && inPrivateFolder(job->path) && packed) {
            QFile::remove(job->path);
            jobs.setCleanedUp(id);
        }
    }
    writeJournal();
}

HistoryWindow *PreferencesWidget::history() const
{
    return historyWindow;
}

void PreferencesWidget::showHistory()
{
    if (!historyWindow) {
        historyWindow = new HistoryWindow(
            [this](const QString &name) {
                const QIcon *icon =
                    client ? client->fileTypeIcon(FileTypeTable::typeOf(name)) : nullptr;
                return icon ? *icon : QIcon();
            },
            this);
        historyWindow->setWindowFlag(Qt::Window);
        historyWindow->setWindowTitle(appCaption() + QStringLiteral(" - ") + tr("History"));
        connect(historyWindow, &HistoryWindow::copyLink, this,
                [this](int id) { historyAction(id, HistoryRequest::CopyLink); });
        connect(historyWindow, &HistoryWindow::openLink, this,
                [this](int id) { historyAction(id, HistoryRequest::OpenLink); });
        connect(historyWindow, &HistoryWindow::showFile, this,
                [this](int id) { historyAction(id, HistoryRequest::ShowFile); });
        connect(historyWindow, &HistoryWindow::retry, this,
                [this](int id) { historyAction(id, HistoryRequest::Retry); });
        connect(historyWindow, &HistoryWindow::remove, this,
                [this](int id) { historyAction(id, HistoryRequest::Remove); });
    }
    historyWindow->setJobs(jobs);
    historyWindow->show();
    historyWindow->raise();
    historyWindow->activateWindow();
}

void PreferencesWidget::historyAction(int id, HistoryRequest what)
{
    const UploadJobs::Job *job = jobs.find(id);
    if (!job)
        return;
    switch (what) {
    case HistoryRequest::CopyLink:
        if (!job->link.isEmpty())
            QGuiApplication::clipboard()->setText(job->link);
        break;
    case HistoryRequest::OpenLink:
        openWebLink(job->link);
        break;
    case HistoryRequest::ShowFile:
        // The folder that holds it: the file itself would open in whatever handles its type.
        if (QFileInfo(job->path).isFile())
            QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(job->path).absolutePath()));
        break;
    case HistoryRequest::Retry:
        resend(id);
        break;
    case HistoryRequest::Remove:
        if (UploadJobs::isFinished(job->state))
            jobs.remove(id);
        break;
    }
    jobsChanged();
    if (what == HistoryRequest::Remove) {
        // Taken out of the tray menu as well.
        recentActions.clear();
        recentOrder.clear();
        rebuildRecentMenu();
    }
}
