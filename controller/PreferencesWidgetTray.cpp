// SPDX-License-Identifier: GPL-3.0-or-later
// The tray icon and its menu, clicks on it, the upload animation, the automatic-upload switch,
// the "Upload file" dialog and the update notice.
#include "PreferencesWidget.h"
#include "ui_PreferencesWidget.h"

#include "BasicUpdater.h"
#include "LinkPolicy.h"
#include "PlainMessageBox.h"
#include "ServiceSettings.h"
#include "SystemTrayIcon.h"
#include "TrayClickAction.h"
#include "UploadAnimation.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QMenu>
#include <QPushButton>

namespace {

// One icon from every size drawn for it, so the tray host picks a sharp one.
QIcon iconFromSizes(const QString &base, const QString &sized)
{
    QIcon icon;
    // The sized name holds %1 twice and one arg() call fills both, so 24 turns "-%1x%1.png" into
    // "-24x24.png". Sizes without a file are skipped, and if no file is found at all the returned
    // icon is null.
    for (int size : {16, 22, 24, 32, 48}) {
        const QString file = sized.arg(size);
        if (QFile::exists(file))
            icon.addFile(file, QSize(size, size));
    }
    if (QFile::exists(base))
        icon.addFile(base);
    return icon;
}

} // namespace

// The order matters: both icons must exist before setNormalIcon() and the animation frames use
// them, and trayMenu must exist before addRecentAction() can add anything, since that returns
// early without a menu.
void PreferencesWidget::createTray()
{
    normalIcon = iconFromSizes(QStringLiteral(":/res/snapvale_capture-16x16.png"),
                               QStringLiteral(":/res/snapvale_capture-%1x%1.png"));
    disabledIcon = iconFromSizes(QStringLiteral(":/res/nointernet_grey.png"),
                                 QStringLiteral(":/res/nointernet_grey-%1x%1.png"));
    // Each recent entry is inserted with a cost of 1, so this is the number of links kept in the
    // menu. With three present, the total cost of 3 reaches the maximum and addRecentAction()
    // drops the oldest before adding a fourth. rebuildRecentMenu() uses the same limit.
    recentActions.setMaxCost(3);

    connect(ui->actionQuit, &QAction::triggered, this, &PreferencesWidget::onQuit);
    connect(ui->actionPreferences, &QAction::triggered, this, &PreferencesWidget::showOptions);
    connect(ui->actionFullScreen, &QAction::triggered, this, &PreferencesWidget::grabFullscreen);
    // The lambda fixes the argument; connected directly, triggered(bool) would pass its checked
    // state as the flag that tells a plain region from an annotated one.
    connect(ui->actionRegion, &QAction::triggered, this, [this] { grabRegion(false); });
    connect(ui->actionWindow, &QAction::triggered, this, &PreferencesWidget::grabActiveWindow);
    connect(ui->actionAnnotate, &QAction::triggered, this, [this] { grabRegion(true); });
    connect(ui->actionUpload, &QAction::triggered, this, &PreferencesWidget::onUploadFile);
    connect(ui->actionUploads, &QAction::triggered, this, &PreferencesWidget::toggleAutoUploads);
    // actionVideo reaches on_actionVideo_triggered() by its object name.

    trayMenu = new QMenu;
    connect(trayMenu, &QMenu::aboutToHide, this, [this] { menuClosed.start(); });
    // This separator has to be added first: addRecentAction() inserts before the menu's first
    // action, so recent uploads pile up above it, the latest on top.
    trayMenu->addSeparator();
    auto *history = new QAction(tr("History..."), this);
    history->setObjectName(QStringLiteral("actionHistory"));
    connect(history, &QAction::triggered, this, &PreferencesWidget::showHistory);
    trayMenu->addAction(history);
    trayMenu->addAction(ui->actionRegion);
    trayMenu->addAction(ui->actionFullScreen);
    trayMenu->addAction(ui->actionWindow);
    trayMenu->addAction(ui->actionAnnotate);
    trayMenu->addAction(ui->actionUpload);
    trayMenu->addAction(ui->actionVideo);
    trayMenu->addSeparator();
    trayMenu->addAction(ui->actionUploads);
    trayMenu->addAction(ui->actionPreferences);
    trayMenu->addAction(ui->actionQuit);

    trayIcon = new SystemTrayIcon;
    trayIcon->setContextMenu(trayMenu);
    setNormalIcon();
    applyAutoUploadState();
    connect(trayIcon, &SystemTrayIcon::activated, this, &PreferencesWidget::trayClick);

    // A frame's number is its index in this list. Frame 0 is the normal icon, the loop puts
    // loading_1 at index 1 and so on up to checkMarkFrame - 1, and the check mark lands exactly on
    // checkMarkFrame. Adding or leaving out an entry would shift the frames after it.
    animationFrames.clear();
    animationFrames.reserve(UploadAnimation::frameCount);
    animationFrames << normalIcon;
    for (int i = 1; i < UploadAnimation::checkMarkFrame; ++i)
        animationFrames << QIcon(QStringLiteral(":/res/loading_%1.png").arg(i));
    animationFrames << QIcon(QStringLiteral(":/res/loading_14_checkmark.png"));
}

void PreferencesWidget::onCustomContextMenuRequested(const QPoint &pos)
{
    // The position arrives in this widget's coordinates, while popup() expects screen coordinates.
    if (trayMenu)
        trayMenu->popup(mapToGlobal(pos));
}

void PreferencesWidget::trayClick(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::Trigger) {
        // A double click starts with a single one: the single click's command waits until no
        // second click can follow.
        if (TrayClickAction::forName(options.trayClick) != TrayClickAction::Kind::Nothing)
            trayClickTimer.start(QApplication::doubleClickInterval());
        return;
    }
    if (reason != QSystemTrayIcon::DoubleClick)
        return;
    // Drops the command that the first click of this double click left waiting, which would
    // otherwise run as well.
    trayClickTimer.stop();
    if (isHidden() || isMinimized())
        showOptions();
    else
        prepareCapture(true);
}

void PreferencesWidget::runTrayClickAction()
{
    // The option is read again here rather than remembered from the click, so a change made during
    // the wait counts; that is how Nothing can still turn up.
    switch (TrayClickAction::forName(options.trayClick)) {
    case TrayClickAction::Kind::Region:
        grabRegion(false);
        break;
    case TrayClickAction::Kind::FullScreen:
        grabFullscreen();
        break;
    case TrayClickAction::Kind::Window:
        grabActiveWindow();
        break;
    case TrayClickAction::Kind::Annotate:
        grabRegion(true);
        break;
    case TrayClickAction::Kind::Preferences:
        showOptions();
        break;
    case TrayClickAction::Kind::Nothing:
        break;
    }
}

// The page is chosen before the window is shown: 1 when signed in, 0 for the login fields, also
// when there is no client. showNormal() brings back a minimized window as well as a hidden one.
void PreferencesWidget::showOptions()
{
    const bool signedIn = client && client->isAuthenticated();
    setCurrentIndex(signedIn ? 1 : 0);
    showNormal();
    activateWindow();
    raise();
    // Ready to type the e-mail address, or the password when the address is known.
    if (!signedIn && ui->loginPushButton->isEnabled())
        (ui->userEmailLineEdit->text().isEmpty() ? ui->userEmailLineEdit : ui->passwordLineEdit)
            ->setFocus(Qt::ActiveWindowFocusReason);
}

void PreferencesWidget::messageClicked() {}

void PreferencesWidget::applyAutoUploadState()
{
    // The entry carries no tick; its text names what a click will do, so it reads "Disable
    // uploads" while uploads are on.
    ui->actionUploads->setCheckable(false);
    if (options.automaticUpload) {
        if (trayIcon)
            trayIcon->setIcon(normalIcon);
        ui->actionUploads->setText(tr("Disable uploads"));
    } else {
        if (trayIcon)
            trayIcon->setIcon(disabledIcon);
        ui->actionUploads->setText(tr("Enable uploads"));
    }
    ui->disableUploadsCheckBox->setChecked(!options.automaticUpload);
}

void PreferencesWidget::toggleAutoUploads()
{
    // The field always shows the opposite of the option, so this flips it.
    options.automaticUpload = ui->disableUploadsCheckBox->isChecked();
    options.save();
    // Has to follow the change, because it sets the check box that the next toggle reads. With
    // uploads on the box is clear, so the option becomes false and the box is ticked here; the
    // next call reads true and turns uploads on again.
    applyAutoUploadState();
}

// Does not touch animationTimer: if it is still running for another upload, the next tick carries
// on from frame 0.
void PreferencesWidget::setNormalIcon()
{
    animationFrame = 0;
    if (trayIcon)
        trayIcon->setIcon(options.automaticUpload ? normalIcon : disabledIcon);
}

void PreferencesWidget::startUploadAnimation()
{
    animationFrame = 1;
    // Shown at once instead of after the first tick. The fallback covers a frame list that has not
    // been filled.
    if (trayIcon)
        trayIcon->setIcon(animationFrames.value(1, normalIcon));
    animationTimer.start(UploadAnimation::tickMilliseconds);
}

void PreferencesWidget::updateUploadAnimation()
{
    if (!jobs.idUploading()) {
        stopUploadAnimation();
        return;
    }
    // The check mark frame itself still passes on to nextFrame(); only a number beyond it holds
    // the icon as it is.
    if (animationFrame > UploadAnimation::checkMarkFrame)
        return;
    animationFrame = UploadAnimation::nextFrame(animationFrame, uploadProgress);
    if (trayIcon)
        trayIcon->setIcon(animationFrames.value(animationFrame, normalIcon));
}

void PreferencesWidget::stopUploadAnimation()
{
    // One upload's link can arrive while another file is being sent; the animation then goes on
    // for that one.
    if (jobs.idUploading())
        return;
    animationTimer.stop();
    setNormalIcon();
}

void PreferencesWidget::onUploadFile()
{
    // Built once and reused, so the accepted signal is connected a single time and one answer
    // starts one upload.
    if (!uploadDialog) {
        uploadDialog = new QFileDialog(this, tr("Upload files with Snapvale"), desktopFolder());
        uploadDialog->setAcceptMode(QFileDialog::AcceptOpen);
        // Several files may be picked: uploadFiles() sends a single one as it is and packs two or
        // more into one archive.
        uploadDialog->setFileMode(QFileDialog::ExistingFiles);
        // The dialog is opened, not run: its answer arrives here.
        connect(uploadDialog, &QDialog::accepted, this,
                [this] { uploadFiles(uploadDialog->selectedFiles()); });
    }
    if (uploadDialog->isVisible()) {
        uploadDialog->raise();
        uploadDialog->activateWindow();
        return;
    }
    uploadDialog->selectFile(QString());
    centerOnScreen(uploadDialog);
    uploadDialog->open();
}

void PreferencesWidget::checkUpdates()
{
    // The connection is made together with the object; repeating it on each check would open
    // several boxes for one update.
    if (!updater) {
        updater = new BasicUpdater(this);
        updater->setUpdateHost(ServiceSettings::updateHost());
        connect(updater, &BasicUpdater::updateAvailable, this,
                &PreferencesWidget::onUpdatesAvailable);
    }
    updater->checkForUpdates();
}

void PreferencesWidget::onUpdatesAvailable(QString version, QString link)
{
    // The version text comes over plain HTTP: it is shown as text, and the only link this
    // window can open is the one the update check handed over, through the link policy.
    PlainMessageBox *box =
        openMessageBox(QMessageBox::NoIcon, appCaption(), tr("Nimbo Snapvale update available"),
                       QMessageBox::Yes | QMessageBox::No);
    // Both values go into one arg() call, which replaces them in a single pass: a "%2" inside the
    // received version text stays as it is instead of taking the current version.
    box->setInformativeText(tr("A newer version %1 of this application is available for "
                               "download.\ncurrent version is %2\nDo you really want to update?")
                                .arg(version, QCoreApplication::applicationVersion()));
    box->button(QMessageBox::Yes)->setText(tr("Update now"));
    box->button(QMessageBox::No)->setText(tr("Update later"));
    box->setDefaultButton(QMessageBox::Yes);
    box->setIconPixmap(QIcon(QStringLiteral(":/res/icon.png")).pixmap(64, 64));
    centerOnScreen(box);
    // The link is captured by value, since the box is answered after this method has returned.
    connect(box, &QDialog::finished, this, [this, link](int answer) {
        // openWebLink() is called only after "Update now", and the warning follows only when it
        // returns false. Any other answer ends here quietly.
        if (answer != QMessageBox::Yes || openWebLink(link))
            return;
        openMessageBox(QMessageBox::Warning, appCaption() + tr("Update error"),
                       tr("Invalid update link received from server"), QMessageBox::Ok);
    });
}
