// SPDX-License-Identifier: GPL-3.0-or-later
// The last uploads at the top of the tray menu, and how the program ends.
#include "PreferencesWidget.h"
#include "ui_PreferencesWidget.h"

#include "FileTypeTable.h"
#include "ImageEditor.h"
#include "PlainMessageBox.h"
#include "RecentEntryMenu.h"
#include "RecordingFrame.h"
#include "SystemTrayIcon.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDebug>
#include <QMenu>
#include <QPushButton>
#include <QStyle>

#include <algorithm>

void PreferencesWidget::addRecentAction(const QString &name, const QString &link)
{
    if (link.isEmpty() || !trayMenu)
        return;
    QIcon icon;
    if (client)
        if (const QIcon *typeIcon = client->fileTypeIcon(FileTypeTable::typeOf(name)))
            icon = *typeIcon;
    QAction *action = RecentEntryMenu::createEntry(name, link, icon, this);
    auto *entryMenu = qobject_cast<RecentEntryMenu *>(action->menu());
    connect(entryMenu, &RecentEntryMenu::openRequested, this,
            &PreferencesWidget::recentMenuClicked);
    connect(entryMenu, &RecentEntryMenu::copyRequested, this,
            &PreferencesWidget::copyLinkToClipboard);

    // Removing from the cache deletes the action, which also takes it out of the menu.
    if (recentActions.contains(link)) {
        recentActions.remove(link);
        recentOrder.removeAll(link);
    }
    while (!recentOrder.isEmpty() && recentActions.totalCost() >= recentActions.maxCost())
        recentActions.remove(recentOrder.takeFirst());
    recentActions.insert(link, action, 1);
    recentOrder << link;

    trayMenu->insertAction(trayMenu->actions().value(0), action);
    if (trayIcon)
        trayIcon->setContextMenu(trayMenu);
}

void PreferencesWidget::rebuildRecentMenu()
{
    // The jobs that ended with a link, newest first; the stored list of the options fills up
    // what they do not have (uploads of a version that kept no jobs).
    QList<RecentUpload> recent;
    const auto known = [&recent](const QString &link) {
        return std::any_of(recent.begin(), recent.end(),
                           [&link](const RecentUpload &entry) { return entry.link == link; });
    };
    for (const UploadJobs::Job &job : jobs.history(recentActions.maxCost(), true))
        if (!known(job.link))
            recent << RecentUpload{job.storedName.isEmpty() ? job.name() : job.storedName,
                                   job.link};
    for (const RecentUpload &entry : qAsConst(options.recent))
        if (recent.size() < recentActions.maxCost() && !known(entry.link))
            recent << entry;
    const int n = std::min(int(recent.size()), recentActions.maxCost());
    for (int i = n - 1; i >= 0; --i)
        addRecentAction(recent.at(i).name, recent.at(i).link);
}

void PreferencesWidget::recentMenuClicked(const QString &link)
{
    prepareCapture(false);
    openWebLink(link);
}

void PreferencesWidget::copyLinkToClipboard(const QString &link)
{
    QGuiApplication::clipboard()->setText(link.trimmed());
}

void PreferencesWidget::onQuit()
{
    if (forceQuit) {
        qDebug() << "recieved force quit signal, finishing";
        QCoreApplication::quit();
        return;
    }
    // One question at a time: a second "Quit" shows the open one again.
    if (quitBox) {
        quitBox->raise();
        quitBox->activateWindow();
        return;
    }
    if (recordingFrame && recordingFrame->isVisible())
        recordingFrame->close();
    if (editor && editor->isVisible()) {
        editor->close();
        if (editor->isVisible()) {
            // The editor asks first: quitting goes on once its answer closed it.
            afterEditorClosed = [this] { onQuit(); };
            return;
        }
    }
    prepareCapture(true);
    // Asked of the jobs: an archive still packing counts as much as an upload. After "Wait and
    // Quit" only the work under way is waited for; a job waiting for its next try stays in the
    // journal for the next start.
    if (!client || (quitWhenQueueEmpty ? !jobs.anyInProgress() : !jobs.anyUnfinished())) {
        writeJournal();
        QCoreApplication::quit();
        return;
    }

    PlainMessageBox *box =
        openMessageBox(QMessageBox::NoIcon, appCaption(), tr("About to Quit"),
                       QMessageBox::Retry | QMessageBox::Ok | QMessageBox::Cancel);
    quitBox = box;
    box->setInformativeText(
        tr("There are some items in the uploading queue. Force quit or wait for all uploads?"));
    box->setIconPixmap(QIcon(QStringLiteral(":/res/icon.png")).pixmap(64, 64));
    box->button(QMessageBox::Retry)->setText(tr("Wait and Quit"));
    box->button(QMessageBox::Ok)->setText(tr("Force Quit"));
    box->button(QMessageBox::Cancel)->setText(tr("Continue working"));
    // The standard buttons' own icons (a tick on Ok, a cross on Cancel) would contradict these
    // texts: each shows what it does instead.
    box->button(QMessageBox::Retry)
        ->setIcon(QIcon::fromTheme(QStringLiteral("media-playback-pause"),
                                   style()->standardIcon(QStyle::SP_MediaPause)));
    box->button(QMessageBox::Ok)->setIcon(QIcon(QStringLiteral(":/res/icon_quit.png")));
    box->button(QMessageBox::Cancel)
        ->setIcon(QIcon::fromTheme(QStringLiteral("go-previous"),
                                   style()->standardIcon(QStyle::SP_ArrowBack)));
    box->setDefaultButton(QMessageBox::Cancel);
    centerOnScreen(box);
    // The answer is read once the window closes, from the state of that moment.
    connect(box, &QDialog::finished, this, [this](int answer) {
        quitBox = nullptr;
        switch (answer) {
        case QMessageBox::Retry:
            quitWhenQueueEmpty = true;
            onQueueEmpty();
            break;
        case QMessageBox::Ok:
            // Abandoned: not taken up again at the next start.
            cancelUnfinishedJobs();
            QCoreApplication::quit();
            break;
        default:
            if (client && !client->isAuthenticated())
                showOptions();
            break;
        }
    });
}

void PreferencesWidget::onQueueEmpty()
{
    if (quitWhenQueueEmpty && client && !jobs.anyInProgress())
        onQuit();
}
