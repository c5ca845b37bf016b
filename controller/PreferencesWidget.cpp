// SPDX-License-Identifier: GPL-3.0-or-later
// Construction, destruction, the helpers every concern shares, and second-launch messages.
#include "PreferencesWidget.h"
#include "ui_PreferencesWidget.h"

#include "BasicUpdater.h"
#include "CommandLine.h"
#include "DatedFileName.h"
#include "DesktopOpener.h"
#include "DropTargetSysTray.h"
#include "ImageEditor.h"
#include "LaunchMessage.h"
#include "LinkPolicy.h"
#include "NetworkState.h"
#include "PlainMessageBox.h"
#include "RecordingFrame.h"
#include "RegionSelect.h"
#include "ScreenGrab.h"
#include "ServiceSettings.h"
#include "SingleApplication.h"
#include "SystemTrayIcon.h"
#include "UserPrivateDir.h"

#include <QApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QMenu>
#include <QScreen>
#include <QStandardPaths>
#include <QTimerEvent>

namespace {

// The account's usage and folders are refreshed this often.
constexpr int accountRefreshMs = 15 * 60 * 1000;

} // namespace

// Joins the service client, the journal of jobs, the tray icon, the recorder and the options in
// one window, and gives the rest of the class its helpers for captures, notices, file names and
// links. The constructor's order matters: the form exists before options fill it, earlier jobs are
// loaded before leftovers are cleaned, and the client is configured and connected before checkAuth
// runs. After that, control comes in through signals, timers and the messages of second launches,
// which handleMessage turns into actions. The destructor writes the journal first and then takes
// the parts down one by one.
PreferencesWidget::PreferencesWidget(QWidget *parent)
    : QTabWidget(parent), ui(new Ui::PreferencesWidget)
{
    recentActions.setMaxCost(100);

    ui->setupUi(this);
    // Connected after setupUi, so the tab changes made while the pages are being built do not
    // reach currentTabChanged.
    connect(this, &QTabWidget::currentChanged, this, &PreferencesWidget::currentTabChanged);
    // The window starts with the login and registration parts showing and everything for a
    // logged-in user hidden.
    ui->urlShortenerCheckBox->hide();
    ui->urlShortenerLabel->hide();
    ui->descriptionLabel->hide();
    ui->loggedWidget->hide();
    ui->viewFolderWidget->hide();
    ui->instructionWidget->hide();
    ui->loginWidget_2->show();
    ui->registerWidget->show();
    // Labels that show the service's words (the login name, the account's usage).
    ui->lbUsername->setTextFormat(Qt::PlainText);
    ui->lbUsedInfo->setTextFormat(Qt::PlainText);

    // Created without a parent, so the destructor has to delete it.
    client = new NimNet;
    client->setApiKey(ServiceSettings::apiKey());

    // The jobs of an earlier run: nothing of this run packs yet, so every archive in the private
    // folder that none of them owns is a leftover.
    {
        QString problem;
        // A missing journal gives no jobs and leaves problem empty, so a first run logs nothing.
        jobs = journal.load(&problem);
        if (!problem.isEmpty())
            qDebug() << "the journal of jobs" << journal.path() << "was set aside:" << problem;
        cleanPrivateFolder();
    }
    retrySchedule =
        UploadJobs::scheduleFromText(QString::fromLocal8Bit(qgetenv("SNAPVALE_RETRY_DELAYS_MS")));
    // With an interval of 0 the timer fires once control is back in the event loop, so several
    // starts within one handler end in a single write.
    journalTimer.setSingleShot(true);
    journalTimer.setInterval(0);
    connect(&journalTimer, &QTimer::timeout, this, &PreferencesWidget::writeJournal);
    retryTimer.setSingleShot(true);
    connect(&retryTimer, &QTimer::timeout, this, &PreferencesWidget::retryDueJobs);

    createShortcuts();
    setUpOptionFields();
    optionsToForm();
    createTray();

    client->setUseHttps(options.https);
    // The login the client already knows wins over the remembered one and replaces it in the
    // options.
    if (!client->userLogin().isEmpty())
        options.lastUserName = client->userLogin();
    ui->userEmailLineEdit->setText(options.lastUserName);
    // A proxy set in the options takes precedence; the system's settings are read only when there
    // is none.
    if (!options.proxy.isEmpty())
        client->setProxy(options.proxy);
    else
        client->readProxySettingsFromSystem();
    client->setRetryCount(options.retryCount);

    connect(client, &NimNet::authError, this, &PreferencesWidget::onAuthError);
    connect(client, &NimNet::authCompleted, this, &PreferencesWidget::onLogin);
    connect(client, &NimNet::notLoggedIn, this, &PreferencesWidget::onNotLoggedIn);
    connect(client, &NimNet::uploadProgressSignal, this, &PreferencesWidget::onUploadProgress);
    connect(client, &NimNet::startUploadSignal, this, &PreferencesWidget::onStartUpload);
    connect(client, &NimNet::uploadSucceeded, this, &PreferencesWidget::onUploadSucceeded);
    connect(client, &NimNet::uploadComplete, this, &PreferencesWidget::onUploadCompleted);
    connect(client, &NimNet::uploadFailed, this, &PreferencesWidget::onUploadFailed);
    connect(client, &NimNet::shareSucceded, this, &PreferencesWidget::onShareSuccessfull);
    connect(client, &NimNet::shareFailed, this, &PreferencesWidget::onShareFailed);
    connect(client, &NimNet::uploadQueueChanged, this, &PreferencesWidget::onClientQueueChanged);
    // The second slot on this signal. Slots run in the order they were connected, so onLogin has
    // finished when resumeJobs starts.
    connect(client, &NimNet::authCompleted, this, &PreferencesWidget::resumeJobs);
    connect(client, &NimNet::uploadFolderListed, this, &PreferencesWidget::onUploadFolderListed);
    // The session ended under a running upload: the client dropped it, the job tries again.
    connect(client, &NimNet::notLoggedIn, this, [this] {
        const int id = jobs.idUploading();
        // A job is failed here only if it is marked as uploading while the client neither uploads
        // nor holds a current file. If the client still has the file, the job is left alone.
        if (id && !client->isUploading() && client->currentUploadFile().isEmpty())
            failJob(id, UploadJobs::Failure::Network, tr("You are not logged in"));
    });
    connect(client, &NimNet::createFolderError, this, &PreferencesWidget::onCreateFolderError);
    connect(client, &NimNet::networkError, this, &PreferencesWidget::onNetworkError);
    connect(client, &NimNet::changeUserIcon, this, &PreferencesWidget::onChangeUserIcon);
    connect(client, &NimNet::addUploadToLog, this, &PreferencesWidget::onAddUploadToLog);
    connect(client, &NimNet::accountInfoCompleted, this, &PreferencesWidget::onUpdateAccountInfo);
    connect(client, &NimNet::fileSizeLimit, this, &PreferencesWidget::onFileSizeLimit);
    connect(client, &NimNet::queueEmpty, this, &PreferencesWidget::onQueueEmpty);
    connect(client, &NimNet::disconnected, this, &PreferencesWidget::onDisconnected);
    connect(client, &NimNet::folderCreated, this, &PreferencesWidget::updateFoldersList);
    connect(client, &NimNet::treeFolder, this, &PreferencesWidget::treeFolder);
    connect(client, &NimNet::treeFile, this, &PreferencesWidget::treeFile);
    connect(client, &NimNet::treeFinished, this, &PreferencesWidget::treeFinished);
    connect(ui->textBrowser, &QTextBrowser::anchorClicked, this, &PreferencesWidget::signUpClicked);

    onLogout();
    ui->passwordLineEdit->clear();
    ui->userEmailLineEdit->setText(client->userLogin().isEmpty() ? options.lastUserName
                                                                 : client->userLogin());
    // When checkAuth returns true, the login fields are locked so that the user cannot start a
    // second login from the form.
    if (client->checkAuth()) {
        ui->loginPushButton->setEnabled(false);
        ui->userEmailLineEdit->setEnabled(false);
        ui->passwordLineEdit->setEnabled(false);
    }

    if (options.startAtLogin)
        applyAutostart();
    ui->loggedWidget->hide();
    ui->viewFolderWidget->hide();
    rebuildRecentMenu();
    applyAutoUploadState();
    ui->versionLabel->setText(QStringLiteral("v") + QCoreApplication::applicationVersion());
    // As small as the pages allow, at least the size the pictures of the pages were made for.
    setFixedSize(QSize(550, 280).expandedTo(sizeHint()));
    // Comes after the fixed size is set, because the position is computed from the window's width
    // and height.
    centerOnScreen(this);

    // There may be no tray icon, and then there is no drop window and no notice to answer either.
    if (trayIcon) {
        trayIcon->show();
        dropTarget = new DropTargetSysTray(trayIcon, this);
        connect(dropTarget, &DropTargetSysTray::filesDropped, this,
                &PreferencesWidget::uploadFiles);
        connect(dropTarget, &DropTargetSysTray::doubleClicked, this,
                [this] { trayClick(QSystemTrayIcon::DoubleClick); });
        // The drop window lies over the icon's edge: a click there is a click on the icon.
        connect(dropTarget, &DropTargetSysTray::clicked, this,
                [this] { trayClick(QSystemTrayIcon::Trigger); });
        connect(trayIcon, &SystemTrayIcon::messageClicked, this,
                &PreferencesWidget::messageClicked);
        // The keys are the ones showTrayMessage passes along with its button texts; both places
        // must agree. The link is that of the latest notice, because each new notice overwrites
        // noticeLink.
        connect(trayIcon, &SystemTrayIcon::messageActionInvoked, this, [this](const QString &key) {
            if (noticeLink.isEmpty())
                return;
            if (key == QLatin1String("open"))
                openWebLink(noticeLink);
            else if (key == QLatin1String("copy"))
                copyLinkToClipboard(noticeLink);
        });
    }

    connect(&animationTimer, &QTimer::timeout, this, &PreferencesWidget::updateUploadAnimation);
    trayClickTimer.setSingleShot(true);
    connect(&trayClickTimer, &QTimer::timeout, this, &PreferencesWidget::runTrayClickAction);
    // Fires every 900,000 ms, which is 15 minutes; timerEvent recognises the timer by this id.
    accountTimerId = startTimer(accountRefreshMs);
    checkUpdates();

    // The cast gives null when the program runs under another application class; the window then
    // works without messages from second launches.
    if (auto *app = qobject_cast<SingleApplication *>(QCoreApplication::instance()))
        connect(app, &SingleApplication::messageReceived, this, &PreferencesWidget::handleMessage);
    setAcceptDrops(true);
    connect(this, &QWidget::customContextMenuRequested, this,
            &PreferencesWidget::onCustomContextMenuRequested);
    connect(&videoGraber, &VideoGraber::startScreencast, this,
            &PreferencesWidget::onStartScreencast);
    connect(&videoGraber, &VideoGraber::stopScreencast, this, &PreferencesWidget::onStopScreencast);
    connect(&videoGraber, &VideoGraber::maximumSizeReached, this,
            &PreferencesWidget::onMaximumSizeReached);
    // A choice from the list, not every key typed into its line.
    connect(ui->folderComboBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int) { folderTextChanged(ui->folderComboBox->currentText()); });
    // lineEdit() is null when the combo box is not editable.
    if (QLineEdit *edit = ui->folderComboBox->lineEdit())
        connect(edit, &QLineEdit::editingFinished, this, &PreferencesWidget::folderTextFinished);
}

// Saves first and dismantles afterwards. The objects below are deleted by hand because their order
// matters or because they have no parent that would do it; members such as the timers and the
// recorder go after this body has run.
PreferencesWidget::~PreferencesWidget()
{
    if (accountTimerId)
        killTimer(accountTimerId);
    animationTimer.stop();
    retryTimer.stop();
    // A change may still be waiting for journalTimer, which gets no further turn of the event
    // loop, so it is written directly.
    writeJournal();
    applyAutostart();
    // Stopped while the client and the tray icon still exist, because stopScreencast is connected
    // to a slot of this window.
    if (videoGraber.isRecording())
        videoGraber.stop();
    delete recordingFrame.data();
    if (regionOverlay) {
        // Its answer has nobody left to go to.
        regionOverlay->disconnect(this);
        delete regionOverlay.data();
        // The overlay was disconnected above, so its answer can no longer lead to the release of
        // this lock; it has to be given back here.
        captureMutex.unlock();
    }

    delete uploadDialog;
    delete saveDialog;
    delete editor;
    delete client;
    // Deleting the remaining parts can still call into this window, and refreshAccount tests for a
    // null client.
    client = nullptr;
    delete updater;
    // The drop window follows the tray icon on a timer: it goes first.
    delete dropTarget;
    delete trayIcon;
    // From here on showTrayMessage returns at once.
    trayIcon = nullptr;
    recentActions.clear();
    delete trayMenu;
    delete ui;
    // The options save themselves as they are destroyed.
}

QString PreferencesWidget::appCaption()
{
    return QCoreApplication::applicationName() + QLatin1Char(' ') +
           QCoreApplication::applicationVersion();
}

// Collects the entries at the top of the tray menu up to the first separator. The recent entries
// must therefore stay above that separator, with no separator among them; without a menu the list
// is empty.
QList<QAction *> PreferencesWidget::recentMenuActions() const
{
    QList<QAction *> actions;
    if (!trayMenu)
        return actions;
    for (QAction *action : trayMenu->actions()) {
        if (action->isSeparator())
            break;
        actions << action;
    }
    return actions;
}

void PreferencesWidget::showTrayMessage(const QString &title, const QString &text, int kind,
                                        const QString &link)
{
    // Without a tray icon object the notice is dropped, and noticeLink keeps its earlier value.
    if (!trayIcon)
        return;
    // Set for every notice, also with an empty link, so that a button pressed later cannot open
    // the link of an older notice.
    noticeLink = link;
    if (trayIcon->supportsMessages() || SystemTrayIcon::isSystemTrayAvailable()) {
        QSystemTrayIcon::MessageIcon icon = QSystemTrayIcon::NoIcon;
        QPixmap picture;
        // Kinds 1, 2 and 3 are information, warning and critical; any other number shows the
        // program's own picture instead of a standard icon.
        switch (kind) {
        case 1:
            icon = QSystemTrayIcon::Information;
            break;
        case 2:
            icon = QSystemTrayIcon::Warning;
            break;
        case 3:
            icon = QSystemTrayIcon::Critical;
            break;
        default:
            picture = QPixmap(QStringLiteral(":/res/icon.png"));
            break;
        }
        // A notice about a link offers what the recent menu offers for it.
        const QStringList actions = link.isEmpty()
                                        ? QStringList()
                                        : QStringList{QStringLiteral("open"), tr("Open"),
                                                      QStringLiteral("copy"), tr("Copy link")};
        trayIcon->showMessage(title, text, icon, 2000, picture, actions);
        return;
    }
    // Neither a notification service nor a tray: the user would never see the notice.
    openMessageBox(QMessageBox::Information, appCaption() + QLatin1Char(' ') + title, text,
                   QMessageBox::Ok);
}

// Shows a message box without blocking: open() returns at once, so callers can still set more text
// or an object name on the returned box, as openWebLink does. The box deletes itself after it is
// closed, so the pointer must not be kept beyond that.
PlainMessageBox *PreferencesWidget::openMessageBox(QMessageBox::Icon icon, const QString &title,
                                                   const QString &text,
                                                   QMessageBox::StandardButtons buttons)
{
    auto *box = new PlainMessageBox(icon, title, text, buttons, this);
    connect(box, &QDialog::finished, box, &QObject::deleteLater);
    centerOnScreen(box);
    box->open();
    return box;
}

bool PreferencesWidget::isOnline() const
{
    // The argument says whether the service's host is this very machine, which can be reached
    // without any network.
    return NetworkState::isOnline(NetworkState::isLoopbackHost(ServiceSettings::mainHost()));
}

// Clears our own windows off the screen before a capture. False means the capture must not go on
// now: the editor stayed open, and retry is kept in afterEditorClosed for when it has closed. Only
// one retry is held, so a later command replaces an earlier one.
bool PreferencesWidget::prepareCapture(bool closeEditor, const std::function<void()> &retry)
{
    // Must be read before hide(), after which isVisible() would be false in any case.
    bool hidSomething = isVisible() || menuClosedRecently();
    hide();
    if (closeEditor && editor && editor->isVisible()) {
        editor->close();
        // close() can be refused, so only a second look at the editor tells whether it really
        // went.
        if (editor->isVisible()) {
            // The editor asks first; the latest command waits for the answer.
            afterEditorClosed = retry;
            return false;
        }
        hidSomething = true;
    }
    // The pause lets what was just hidden leave the screen (the windows below must repaint).
    // With nothing of ours on the screen, as after a hotkey, only a longer delay that the user
    // chose is kept.
    const unsigned delay = options.delay < 1 ? defaultCaptureDelayMs : unsigned(options.delay);
    // A delay below 1 counts as the default and so never exceeds it: such a setting pauses only
    // when something was hidden. A longer delay is waited for every time.
    if (hidSomething || delay > defaultCaptureDelayMs)
        pauseMs(delay);
    return true;
}

// A menu that is open, or was closed less than a second ago, may still be visible on the screen,
// so prepareCapture treats it like a window it has just hidden. The validity test comes first
// because the clock has no meaning before its first start.
bool PreferencesWidget::menuClosedRecently() const
{
    return (trayMenu && trayMenu->isVisible()) ||
           (menuClosed.isValid() && menuClosed.elapsed() < 1000);
}

void PreferencesWidget::centerOnScreen(QWidget *window)
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen || !window)
        return;
    // Adding the screen's own origin matters when the primary screen does not start at 0,0. On a
    // 1920 x 1080 screen at the origin, a window of 550 x 280 goes to 685,400.
    const QRect area = screen->geometry();
    window->move(area.x() + (area.width() - window->width()) / 2,
                 area.y() + (area.height() - window->height()) / 2);
}

// Falls back to the home folder when the system names no desktop folder.
QString PreferencesWidget::desktopFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (folder.isEmpty())
        folder = QDir::homePath();
    // Many desktops have no such folder until something is put there.
    QDir().mkpath(folder);
    // The path is returned whether or not the folder could be made, so a failure shows only when
    // something is written there.
    return folder;
}

// Gives a free dated name in the private temporary folder or on the desktop. The result is also
// empty when DatedFileName finds every numbered alternative taken, so callers have to test it
// before writing.
QString PreferencesWidget::makeFileName(const QString &prefix, const QString &suffix,
                                        bool temporary)
{
    const QString folder = temporary ? UserPrivateDir::temporaryFolder() : desktopFolder();
    // No folder (a temporary folder that cannot be made) is no name: never a name at the root.
    if (folder.isEmpty())
        return QString();
    return DatedFileName::make(folder, prefix, suffix);
}

// Hands a link to the desktop only if LinkPolicy accepts it. True means it was passed on, not that
// it opened: a failure is reported later through the opener's failed signal, which shows a box
// with the reason and the address.
bool PreferencesWidget::openWebLink(const QString &link)
{
    if (!LinkPolicy::isWebLink(link)) {
        qDebug() << "not opening a link that is no web link:" << link;
        return false;
    }
    // Made on first use and then kept, so the failed signal is connected once and each failure
    // shows one box.
    if (!opener) {
        opener = new DesktopOpener(this);
        connect(opener, &DesktopOpener::failed, this, [this](const QUrl &url, const QString &why) {
            PlainMessageBox *box =
                openMessageBox(QMessageBox::Warning, appCaption(),
                               tr("The link could not be opened."), QMessageBox::Ok);
            box->setInformativeText(why + QLatin1Char('\n') + url.toString());
            box->setObjectName(QStringLiteral("openFailedBox"));
        });
    }
    // Trimmed here as well, because the check above looked at the trimmed text.
    opener->open(QUrl(link.trimmed()));
    return true;
}

void PreferencesWidget::timerEvent(QTimerEvent *event)
{
    // Only timers started with startTimer on this window arrive here; the QTimer members handle
    // their own events. Any other id belongs to the base class and must be passed on.
    if (event->timerId() == accountTimerId) {
        refreshAccount();
        return;
    }
    QTabWidget::timerEvent(event);
}

// Asks for the account's usage and its folder tree anew. Nothing is requested without a login or a
// network, and the next tick simply tries again.
void PreferencesWidget::refreshAccount()
{
    if (client && client->isAuthenticated() && isOnline()) {
        client->getAccountInfo(true);
        client->readTree(0, true, true);
    }
}

// Runs the command that a second launch sent as text: it is decoded, parsed like a command line
// and then dispatched. Showing the window, uploading and quitting happen at once, while the
// captures and the recording switch are queued with a timer of 0 ms.
void PreferencesWidget::handleMessage(const QString &message)
{
    qDebug() << "message received:" << message;
    const CommandLine command = CommandLine::parse(LaunchMessage::decode(message));
    // Captures open the region overlay or the editor and wait in there: they run once this
    // message's delivery has finished, not inside it.
    switch (command.action()) {
    case CommandLine::Action::ShowPreferences:
        showOptions();
        break;
    case CommandLine::Action::UploadFiles:
        uploadLaunchArguments(command.files());
        break;
    case CommandLine::Action::CaptureFullScreen:
        QTimer::singleShot(0, this, &PreferencesWidget::grabFullscreen);
        break;
    case CommandLine::Action::CaptureRegion:
        // The argument is the only difference between the two region commands: false for a plain
        // capture, true for the annotated one.
        QTimer::singleShot(0, this, [this] { grabRegion(false); });
        break;
    case CommandLine::Action::CaptureAnnotated:
        QTimer::singleShot(0, this, [this] { grabRegion(true); });
        break;
    case CommandLine::Action::CaptureWindow:
        QTimer::singleShot(0, this, &PreferencesWidget::grabActiveWindow);
        break;
    case CommandLine::Action::ToggleRecording:
        QTimer::singleShot(0, this, &PreferencesWidget::on_actionVideo_triggered);
        break;
    case CommandLine::Action::Logout:
        logout();
        // Set before onQuit is called, so that the flag is already in place when it runs; logging
        // out comes before both.
        forceQuit = true;
        onQuit();
        break;
    case CommandLine::Action::Quit:
        forceQuit = true;
        onQuit();
        break;
    default:
        // A launch answers help and faults itself; a message that still carries them comes
        // from elsewhere and is never taken for files.
        qDebug() << "message ignored:" << command.error();
        break;
    }
}
