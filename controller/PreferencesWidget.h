// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "JobJournal.h"
#include "NimNet.h"
#include "Options.h"
#include "RegionOverlayKeeper.h"
#include "ScreencastSoundPlan.h"
#include "UploadJobs.h"
#include "UploadLedger.h"
#include "VideoGraber.h"

#include <QCache>
#include <QElapsedTimer>
#include <QMap>
#include <QMessageBox>
#include <QMutex>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>
#include <QVector>

#include <functional>

class BasicUpdater;
class DesktopOpener;
class DropTargetSysTray;
class GlobalShortcut;
class HistoryWindow;
class PortalGlobalShortcuts;
class ImageEditor;
class KeySequenceWidget;
class PlainMessageBox;
class QAction;
class QFileDialog;
class QMenu;
class RecordingFrame;
class RegionSelect;
class SystemTrayIcon;

namespace Ui {
class PreferencesWidget;
}

// The program's controller, and at the same time its preferences window.
//
// It owns everything else for the whole run: the options, the cloud client, the tray icon with
// its menu and drop window, the screencast recorder, the annotation editor and the update check.
// Captures, dropped files and second-launch messages come in here; uploads go out through the
// client, whose signals come back here and end as a link on the clipboard, a recent entry in
// the tray menu and a notice.
//
// The implementation is split by concern:
//   PreferencesWidget.cpp         construction, destruction, shared helpers, second-launch messages
//   PreferencesWidgetCapture.cpp  screenshot commands, capture processing, the editor hand-off
//   PreferencesWidgetUpload.cpp   the client's upload and share signals, given files and archives,
//                                 what is deleted after an upload
//   PreferencesWidgetTray.cpp     tray icon and menu, notices, upload animation, automatic-upload
//                                 switch, "Upload file", update notice
//   PreferencesWidgetRecent.cpp   recent uploads in the menu, quitting
//   PreferencesWidgetAccount.cpp  the account page: log-in, log-out, usage, upload folder
//   PreferencesWidgetOptions.cpp  the preferences page: options <-> form, window events
//   PreferencesWidgetErrors.cpp   the client's failures in the user's words
//   PreferencesWidgetScreencast.cpp  starting and stopping screencasts, the finished file
//   PreferencesWidgetJobs.cpp     every upload as a job: the journal, resuming, retrying,
//                                 cleaning the private folder
//   PreferencesWidgetHotkeys.cpp  the global hotkeys and the hot-keys page
//   PreferencesWidgetShell.cpp    what the upload hotkey uploads
// Decisions that need no window live in small classes of their own (DatedFileName,
// UploadAnimation, CompletionNotice, SizeFormat, FileTypeTable, LinkPolicy, UploadLedger).
class PreferencesWidget : public QTabWidget
{
    Q_OBJECT

public:
    explicit PreferencesWidget(QWidget *parent = nullptr);
    ~PreferencesWidget() override;

    // Read by tests and by the start-up sequence; the controller stays the only writer.
    NimNet *cloudClient() const { return client; }
    SystemTrayIcon *systemTrayIcon() const { return trayIcon; }
    QMenu *systemTrayMenu() const { return trayMenu; }
    const Options &currentOptions() const { return options; }
    // The recent entries of the tray menu, newest first.
    QList<QAction *> recentMenuActions() const;
    // The history window, once opened.
    HistoryWindow *history() const;
    // Every upload the user started, until it ends, and the last ones that ended.
    const UploadJobs &uploadJobs() const { return jobs; }

    // "<application name> <version>", the caption of every message window.
    static QString appCaption();

public slots:
    void previewNotClicked(QPixmap pixmap, QString name);
    void runEditor(QPixmap pixmap, QString name);
    void uploadFiles(QStringList files);
    void trayClick(QSystemTrayIcon::ActivationReason reason);
    void handleMessage(const QString &message);
    void onEditorSaveToFile(QPixmap &pixmap, const QString &fileName);
    void onEditorCopyToClipboard(QPixmap &pixmap);
    void onEditorUploadToNet(QPixmap &pixmap, bool facebook, bool twitter);
    void onCustomContextMenuRequested(const QPoint &pos);
    void onStartScreencast(QString fileName);
    void onStopScreencast(QString fileName);
    void onMaximumSizeReached();
    void treeFolder(QString id, QString parentId, QString name, QString link);
    void treeFile(QString id, QString parentId, QString name, QString link);
    void treeFinished();

    // The capture commands of the tray menu (also reached through the hotkeys and second-launch
    // verbs).
    void grabFullscreen();
    void grabRegion(bool annotate = false);
    void grabActiveWindow();
    void showOptions();
    void onQuit();
    // The "History..." window of the tray menu.
    void showHistory();

    // Shows each hotkey's current combination in its key editor.
    void updateShortcutsControls();

protected:
    void timerEvent(QTimerEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private slots:
    // --- capture (PreferencesWidgetCapture.cpp) ---
    void uploadImage(QString imageName = QString(), bool facebook = false, bool tweeter = false);

    // --- upload flow (PreferencesWidgetUpload.cpp) ---
    void onUploadProgress(int progress, qint64 uploaded, qint64 total);
    void onStartUpload();
    void onUploadSucceeded(QString path, QString fileName);
    void onUploadCompleted(QString fileName);
    void onShareSuccessfull(QString fileName, QString link);
    void onShareFailed(NimNet::RESPONSE_STATUS status);
    void onAddUploadToLog(QString fileName, QString link);
    void onCompressed(QString zipName);

    // --- hotkeys (PreferencesWidgetHotkeys.cpp) ---
    // While a key editor on the hot-keys page records, a hotkey shows that its combination is
    // taken instead of running its command.
    void grabFullscreenShortcut();
    void grabRegionShortcut();
    void grabAnnotateShortcut();
    void grabActiveWindowShortcut();
    void beginCaptureRegionVideoShortcut();
    void onUploadFilesFromShellShortcut();
    // A key editor finished: its hotkey takes the combination (or refuses it, leaving the editor
    // empty), then the whole page is saved.
    void acceptShortcutFullScreen(const QKeySequence &sequence);
    void acceptShortcutRegion(const QKeySequence &sequence);
    void acceptShortcutScreencast(const QKeySequence &sequence);
    void acceptShortcutUpload(const QKeySequence &sequence);
    void acceptShortcutWindow(const QKeySequence &sequence);
    void acceptShortcutAnnotate(const QKeySequence &sequence);
    void keyNotSupported();
    void startShortcutRecording();
    void endShortcutRecording();
    void on_defaultsShortcutsPushButton_clicked();

    // --- the upload hotkey's sources (PreferencesWidgetShell.cpp) ---
    void onUploadFilesFromShell();

    // --- tray (PreferencesWidgetTray.cpp) ---
    void messageClicked();
    void startUploadAnimation();
    void stopUploadAnimation();
    void updateUploadAnimation();
    void setNormalIcon();
    void toggleAutoUploads();
    void onUploadFile();
    void checkUpdates();
    void onUpdatesAvailable(QString version, QString link);

    // --- recent uploads and quitting (PreferencesWidgetRecent.cpp) ---
    void recentMenuClicked(const QString &link);
    void onQueueEmpty();

    // --- account page (PreferencesWidgetAccount.cpp) ---
    void currentTabChanged(int index);
    void on_loginPushButton_clicked();
    void on_passwordLineEdit_returnPressed();
    void on_userEmailLineEdit_returnPressed();
    void on_logoutPushButton_clicked();
    void onLogin();
    void onLogout();
    void onNotLoggedIn();
    void onChangeUserIcon(QPixmap pixmap);
    void onUpdateAccountInfo();
    void signUpClicked(const QUrl &url);
    void on_viewFolder_pushButton_clicked();
    void updateFoldersList(QString folderName, QString folderId);
    void folderTextChanged(const QString &folderName);
    void folderTextFinished();

    // --- preferences page (PreferencesWidgetOptions.cpp) ---
    void on_okpushButton_clicked();
    void on_cancelpushButton_clicked();

    // --- errors (PreferencesWidgetErrors.cpp) ---
    void onAuthError(NimNet::RESPONSE_STATUS status);
    void onUploadFailed(QString fileName, NimNet::RESPONSE_STATUS status);
    void onNetworkError(QNetworkReply::NetworkError error, QString text);
    void onDisconnected();
    void onFileSizeLimit(QString fileName);
    void onCreateFolderError(NimNet::RESPONSE_STATUS status);

    // --- screencasts (PreferencesWidgetScreencast.cpp) ---
    void beginCaptureRegionVideo();
    void endCaptureVideo();
    void muteVideo(bool mute);
    void on_actionVideo_triggered();

private:
    // --- shared helpers (PreferencesWidget.cpp) ---
    // kind: 1 information, 2 warning, 3 critical, 4 the program's own icon.
    // A notice about an upload's `link` offers "Open" and "Copy link" where the desktop shows
    // buttons in notices.
    void showTrayMessage(const QString &title, const QString &text, int kind,
                         const QString &link = QString());
    // A message window of the controller, centred, opened without waiting for its answer (it
    // deletes itself once answered; connect to its finished() for the answer). Its texts are
    // plain text.
    PlainMessageBox *openMessageBox(QMessageBox::Icon icon, const QString &title,
                                    const QString &text, QMessageBox::StandardButtons buttons);
    bool isOnline() const;
    // Hides the controller's windows (and closes the editor with `closeEditor`) before a
    // capture. False when the capture must not run now: the editor asks before closing, and
    // its question is opened, not waited for; `retry` then runs once the answer closed the
    // editor (not when the user goes on editing).
    bool prepareCapture(bool closeEditor, const std::function<void()> &retry = nullptr);
    // The tray menu is open or was closed a moment ago (a capture chosen from it).
    bool menuClosedRecently() const;
    static void centerOnScreen(QWidget *window);
    static QString makeFileName(const QString &prefix, const QString &suffix, bool temporary);
    static QString desktopFolder();

    // --- hotkeys ---
    struct HotkeyRow;
    QVector<HotkeyRow> hotkeyRows() const;
    void createShortcuts();
    void setDefaultShortcuts();
    void applyStoredShortcuts();
    void shortcutsToOptions();
    void acceptShortcut(GlobalShortcut *shortcut, KeySequenceWidget *editor,
                        const QKeySequence &sequence);
    bool shortcutEditActive() const;
    // The name of our other command whose hotkey is `sequence`, "" when none has it.
    QString hotkeyHolder(const GlobalShortcut *shortcut, const QKeySequence &sequence) const;
    void showShortcutInUseTip();
    // Runs a hotkey's command, or only shows that its combination is taken while a key editor
    // records.
    void runHotkeyCommand(const std::function<void()> &command);
    // Asks the desktop's GlobalShortcuts portal to bind the hotkeys' commands (Wayland).
    void bindPortalShortcuts();
    void showShortcutTip(const QString &text);

    // --- capture ---
    void processCapture(bool annotate);
    // Shows the region overlay (step 1 for screenshots, 8 for screencasts) and hands it to
    // `chosen` once the user has answered; the caller holds captureMutex, released after that.
    void openRegionOverlay(int step, bool captureCursor,
                           const std::function<void(RegionSelect *, bool accepted)> &chosen);
    // The region overlay of a screenshot; the drawn part becomes the capture. The caller holds
    // captureMutex and has prepared the capture.
    void openCaptureOverlay(bool annotate, bool captureCursor);
    void copyToClipboard(const QPixmap &pixmap);
    // Writes lastPixmap for the editor and closes it; a failed write keeps it open and says why.
    void saveEditorResult(const QString &path);

    // --- tray ---
    void createTray();
    void applyAutoUploadState();
    // A single click on the icon, once it has not become a double click.
    void runTrayClickAction();

    // --- files ---
    // Paths named on the command line or by a second launch: one folder goes file by file,
    // anything else as uploadFiles() takes it.
    void uploadLaunchArguments(QStringList paths);
    void startUploadingNonGrabedPath(const QString &path);
    void uploadGivenFile(const QString &path);
    // Queues every file below `path`; what cannot be uploaded is added to `leftOut`.
    void uploadFolder(const QString &path, QStringList &leftOut);
    // Hands `path` to the client as a job of `kind`; `jobId` names a job that exists already (an
    // archive packed, a retry), else a new one starts.
    void queueUpload(const QString &path, UploadJobs::Kind kind, int jobId = 0);
    void removeAfterUpload(const UploadLedger::Cleanup &cleanup);

    // --- jobs (PreferencesWidgetJobs.cpp) ---
    // Every change of a job ends here: the journal is written (once per turn of the event
    // loop), the next retry planned, and a pending "Wait and Quit" looks again.
    void jobsChanged();
    void writeJournal();
    void planRetry();
    void failJob(int id, UploadJobs::Failure failure, const QString &error);
    // Jobs of an earlier run, taken up once the client is signed in.
    void resumeJobs();
    void offerRetries();
    void retryDueJobs();
    // Sends a job again, unless the upload folder's listing shows the service holds it whole
    // already: then only its link is asked for.
    void resend(int id, bool fresh = true);
    void onUploadFolderListed(bool ok, const QVector<NimNet::ListedFile> &files);
    void onClientQueueChanged();
    void onSharingFailed(NimNet::RESPONSE_STATUS status);
    // Removes from the private folder the archives no unfinished job owns.
    void cleanPrivateFolder();
    // Ends every unfinished job as cancelled, removing the archives the program made for them.
    void cancelUnfinishedJobs();
    // What the history window asks for.
    enum class HistoryRequest
    {
        CopyLink,
        OpenLink,
        ShowFile,
        Retry,
        Remove,
    };
    void historyAction(int id, HistoryRequest what);

    // --- recent ---
    void rebuildRecentMenu();
    void addRecentAction(const QString &name, const QString &link);
    void copyLinkToClipboard(const QString &link);

    // --- opening links and files ---
    // Opens a link from the network in the browser, only when it is a web link; a failure is
    // told in a message window that names the cause.
    bool openWebLink(const QString &link);

    // --- account ---
    void login();
    void logout();
    void setRegisterText();
    void refreshAccount();

    // --- preferences page ---
    // Fills the option fields' choices and puts Save and Cancel beside the tabs (construction).
    void setUpOptionFields();
    void optionsToForm();
    void formToOptions();
    void applyAutostart();

    // --- screencasts ---
    void startVideoCapture(const QRect &rect);

    Ui::PreferencesWidget *ui;
    Options options;
    NimNet *client = nullptr;
    QIcon normalIcon;
    QIcon disabledIcon;
    QMenu *trayMenu = nullptr;
    SystemTrayIcon *trayIcon = nullptr;
    QVector<QIcon> animationFrames;
    int animationFrame = 0;
    int uploadProgress = -1;
    // Actions keyed by link; an evicted action is deleted, which takes it out of the menu.
    QCache<QString, QAction> recentActions;
    // Insertion order of recentActions, oldest first: the cache itself evicts the least
    // recently used entry, while the menu drops the oldest upload.
    QStringList recentOrder;
    QTimer animationTimer;
    QTimer trayClickTimer;    // single shot: a single click that no second click followed
    QElapsedTimer menuClosed; // since the tray menu last closed
    static constexpr unsigned defaultCaptureDelayMs = 250;
    int accountTimerId = 0;
    DropTargetSysTray *dropTarget = nullptr;
    VideoGraber videoGraber;
    QPointer<RecordingFrame> recordingFrame;
    // The sound of the next recording, decided before its area is drawn.
    ScreencastSoundPlan screencastSound;
    bool shortcutRecording = false;
    GlobalShortcut *fullScreenShortcut = nullptr;
    GlobalShortcut *regionShortcut = nullptr;
    GlobalShortcut *windowShortcut = nullptr;
    GlobalShortcut *screencastShortcut = nullptr;
    GlobalShortcut *uploadShortcut = nullptr;
    GlobalShortcut *annotateShortcut = nullptr;
    // In a Wayland session whose desktop offers the GlobalShortcuts portal (KDE Plasma): the
    // same commands bound by the desktop; null elsewhere.
    QPointer<PortalGlobalShortcuts> portalShortcuts;
    // Hotkeys the user switched off; stored as such, so they stay off after a restart.
    QSet<const GlobalShortcut *> disabledShortcuts;

    UploadLedger ledger;
    QPixmap lastPixmap;
    QMutex captureMutex;
    QPointer<RegionSelect> regionOverlay; // open while a region is being chosen
    RegionOverlayKeeper overlayKeeper;
    BasicUpdater *updater = nullptr;
    DesktopOpener *opener = nullptr;
    QString noticeLink; // the link the newest notice's buttons act on
    QFileDialog *uploadDialog = nullptr;
    QFileDialog *saveDialog = nullptr;
    ImageEditor *editor = nullptr;
    // The command given while the editor asked before closing; it runs once the editor closed.
    std::function<void()> afterEditorClosed;
    bool quitWhenQueueEmpty = false;
    UploadJobs jobs;
    JobJournal journal;
    QTimer journalTimer;
    QTimer retryTimer;
    // Delays between network retries; empty is the standard schedule.
    QVector<qint64> retrySchedule;
    bool jobsResumed = false;
    // The network was seen down while jobs waited for their next try.
    bool networkWasDown = false;
    // Jobs waiting for the upload folder's listing.
    QVector<int> checking;
    QPointer<HistoryWindow> historyWindow;
    QPointer<QMessageBox> quitBox; // the open "About to Quit" question, if any
    bool forceQuit = false;
    QMap<QString, QString> folderIds;
    bool folderListUpdating = false;
};
