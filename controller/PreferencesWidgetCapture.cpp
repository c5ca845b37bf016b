// SPDX-License-Identifier: GPL-3.0-or-later
// Screenshot commands, what happens to a capture, and the hand-off to and from the editor.
#include "PreferencesWidget.h"
#include "ui_PreferencesWidget.h"

#include "CaptureEncoding.h"
#include "CaptureImageFile.h"
#include "ImageEditor.h"
#include "ImageFileWriter.h"
#include "NewFileWriter.h"
#include "RecordingFrame.h"
#include "RegionSelect.h"
#include "ScreenGrab.h"
#include "SessionClipboard.h"

#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>

#include <memory>

void PreferencesWidget::grabFullscreen()
{
    quitWhenQueueEmpty = false;
    if (!prepareCapture(true, [this] { grabFullscreen(); }))
        return;
    const QPixmap pixmap = grabFullScreen(options.captureCursor);
    // A grab that found nothing worth keeping (an all-black screen) or had to fall back says so.
    const QString notice = takeGrabNotice();
    if (!notice.isEmpty())
        showTrayMessage(tr("Screenshot"), notice, 2);
    if (pixmap.isNull())
        return;
    lastPixmap = pixmap;
    processCapture(false);
}

void PreferencesWidget::grabActiveWindow()
{
    quitWhenQueueEmpty = false;
    // Taken like a region's: the window may turn into a region to draw, and no second overlay
    // may open meanwhile.
    if (!captureMutex.tryLock()) {
        qDebug() << "prevent multiple region grabbing";
        return;
    }
    if (!prepareCapture(true, [this] { grabActiveWindow(); })) {
        captureMutex.unlock();
        return;
    }
    const QPixmap pixmap = ::grabActiveWindow(options.captureCursor);
    // A grab that found nothing worth keeping (an all-black screen) or had to fall back says so.
    const QString notice = takeGrabNotice();
    if (!notice.isEmpty())
        showTrayMessage(tr("Screenshot"), notice, 2);
    if (pixmap.isNull() && lastGrabWantsRegion()) {
        // No window to be found: the user draws it, and the answer arrives later.
        openCaptureOverlay(false, false);
        return;
    }
    captureMutex.unlock();
    if (pixmap.isNull())
        return;
    lastPixmap = pixmap;
    processCapture(false);
}

void PreferencesWidget::grabRegion(bool annotate)
{
    quitWhenQueueEmpty = false;
    // Only try-locked: a repeated hotkey while the overlay is open must not block the loop.
    if (!captureMutex.tryLock()) {
        qDebug() << "prevent multiple region grabbing";
        return;
    }
    if (!prepareCapture(true, [this, annotate] { grabRegion(annotate); })) {
        captureMutex.unlock();
        return;
    }
    openCaptureOverlay(annotate, options.captureCursor);
}

void PreferencesWidget::openCaptureOverlay(bool annotate, bool captureCursor)
{
    openRegionOverlay(
        1, captureCursor, [this, annotate, captureCursor](RegionSelect *overlay, bool accepted) {
            const QPixmap pixmap = accepted ? overlay->selectedPixmap(captureCursor) : QPixmap();
            if (pixmap.isNull())
                return;
            lastPixmap = pixmap;
            processCapture(annotate);
        });
}

void PreferencesWidget::openRegionOverlay(int step, bool captureCursor,
                                          const std::function<void(RegionSelect *, bool)> &chosen)
{
    // The overlay waits for the user without a loop of its own: the hotkey, timer or message
    // that asked for it returns at once, and the choice arrives through finished(). The capture
    // guard stays taken until then, so a second request meanwhile is dropped.
    RegionSelect *overlay = overlayKeeper.take(captureCursor, step);
    const QString notice = takeGrabNotice();
    if (!notice.isEmpty())
        showTrayMessage(tr("Screenshot"), notice, 2);
    if (overlay->desktopRefused()) {
        // Nothing to select from: the frozen desktop came back all black.
        overlayKeeper.giveBack(overlay);
        captureMutex.unlock();
        return;
    }
    overlay->setWindowModality(Qt::ApplicationModal);
    regionOverlay = overlay;
    // The overlay serves again later (RegionOverlayKeeper): this answer is connected once.
    auto answered = std::make_shared<QMetaObject::Connection>();
    *answered =
        connect(overlay, &QDialog::finished, this, [this, overlay, chosen, answered](int result) {
            disconnect(*answered);
            regionOverlay = nullptr;
            chosen(overlay, result == QDialog::Accepted);
            overlayKeeper.giveBack(overlay);
            captureMutex.unlock();
        });
    overlay->show();
}

void PreferencesWidget::copyToClipboard(const QPixmap &pixmap)
{
    SessionClipboard::setImage(pixmap.toImage());
}

void PreferencesWidget::processCapture(bool annotate)
{
    bool copied = false;
    if (!(client && client->isAuthenticated() && isOnline() && options.automaticUpload)) {
        copyToClipboard(lastPixmap);
        copied = true;
    }
    if (options.editor || annotate) {
        runEditor(lastPixmap, makeFileName(QStringLiteral("Screen shot"), options.suffix, false));
        return;
    }
    if (options.automaticUpload) {
        uploadImage();
        return;
    }
    if (copied)
        showTrayMessage(tr("Screenshot"), tr("screenshot copied to your clipboard"), 4);
}

void PreferencesWidget::uploadImage(QString imageName, bool facebook, bool tweeter)
{
    Q_UNUSED(facebook)
    Q_UNUSED(tweeter)
    if (lastPixmap.isNull()) {
        if (client)
            client->warningWithLog(this, appCaption() + tr(" Error"),
                                   tr("The image is null can't save it"), true);
        return;
    }
    QString wanted = imageName.isEmpty()
                         ? makeFileName(QStringLiteral("Screen shot"), options.suffix, false)
                         : imageName;
    // A bare name means the desktop, never the folder the program happened to be started in.
    if (!wanted.isEmpty() && QFileInfo(wanted).isRelative())
        wanted = QDir(desktopFolder()).filePath(wanted);
    // Never over an existing file (a name typed in the editor may be the user's own document),
    // never a partial file left after a failed write, and never anywhere but where asked.
    const QByteArray format = QFileInfo(wanted).suffix().toLatin1();
    const NewFileWriter::Result saved = NewFileWriter::write(wanted, [&](QIODevice &device) {
        return CaptureImageFile::write(
            lastPixmap.toImage(), device, format, options.quality,
            CaptureEncoding::forUplink(client ? client->uplinkBytesPerSecond() : 0));
    });
    if (!saved.ok()) {
        qDebug() << "can't save" << wanted << ":" << saved.error;
        if (client)
            client->warningWithLog(this, appCaption() + tr(" Error"),
                                   tr("Error saving temp file to") + wanted + QStringLiteral(" !") +
                                       QLatin1Char('\n') + saved.error,
                                   true);
        return;
    }
    if (saved.path != QFileInfo(wanted).absoluteFilePath())
        qDebug() << wanted << "is taken, the capture is saved as" << saved.path;
    ledger.addCapture(saved.path);
    queueUpload(saved.path, UploadJobs::Kind::Capture);
}

void PreferencesWidget::previewNotClicked(QPixmap pixmap, QString name)
{
    if (pixmap.isNull())
        return;
    lastPixmap = pixmap;
    uploadImage(name);
}

void PreferencesWidget::runEditor(QPixmap pixmap, QString name)
{
    if (!pixmap.isNull())
        lastPixmap = pixmap;
    if (!prepareCapture(true, [this, pixmap, name] { runEditor(pixmap, name); }))
        return;
    if (!editor) {
        editor = new ImageEditor;
        connect(editor, &ImageEditor::closeAnswered, this, [this](bool closed) {
            const std::function<void()> command = std::move(afterEditorClosed);
            afterEditorClosed = nullptr;
            if (closed && command)
                command();
        });
        connect(editor, &ImageEditor::saveToFile, this, &PreferencesWidget::onEditorSaveToFile);
        connect(editor, &ImageEditor::copyToClipboard, this,
                &PreferencesWidget::onEditorCopyToClipboard);
        connect(editor, &ImageEditor::uploadToNet, this, &PreferencesWidget::onEditorUploadToNet);
    }
    const bool frameHidden = recordingFrame && recordingFrame->isVisible();
    if (frameHidden)
        recordingFrame->hide();
    editor->clearImage();
    editor->resize(100, 100);
    editor->move(100, 100);
    if (name.isEmpty())
        name = makeFileName(QStringLiteral("Screen shot"), options.suffix, false);
    editor->openImage(lastPixmap, name);
    editor->show();
    editor->raise();
    editor->activateWindow();
    if (frameHidden && recordingFrame)
        recordingFrame->show();
}

void PreferencesWidget::onEditorSaveToFile(QPixmap &pixmap, const QString &fileName)
{
    lastPixmap = pixmap;
    if (!fileName.isEmpty()) {
        saveEditorResult(fileName);
        return;
    }
    if (!saveDialog) {
        saveDialog = new QFileDialog(this);
        saveDialog->setAcceptMode(QFileDialog::AcceptSave);
        saveDialog->setFileMode(QFileDialog::AnyFile);
        saveDialog->setDirectory(desktopFolder());
        saveDialog->setNameFilters(
            {tr("Png files *.png"), tr("Jpeg files *.jpg"), tr("Any files (*)")});
        saveDialog->setDefaultSuffix(QStringLiteral("png"));
        // Opened, not run: the answer arrives here, and the picture to write is read then.
        connect(saveDialog, &QDialog::finished, this, [this](int result) {
            if (result == QDialog::Accepted && saveDialog->selectedFiles().size() == 1) {
                const QString chosen = saveDialog->selectedFiles().constFirst();
                if (editor)
                    editor->setImageName(chosen);
                saveEditorResult(chosen);
            } else if (editor) {
                editor->close();
            }
        });
    }
    if (saveDialog->isVisible()) {
        saveDialog->raise();
        return;
    }
    if (editor && !editor->imageFileName().isEmpty()) {
        const QFileInfo info(editor->imageFileName());
        saveDialog->setDirectory(info.absolutePath());
        saveDialog->selectFile(info.fileName());
    } else {
        saveDialog->selectFile(QString());
    }
    centerOnScreen(saveDialog);
    saveDialog->open();
}

void PreferencesWidget::saveEditorResult(const QString &path)
{
    const QString why = ImageFileWriter::write(lastPixmap.toImage(), path, options.quality);
    if (why.isEmpty()) {
        if (editor)
            editor->close();
        return;
    }
    qDebug() << "cannot save the edited image to" << path << ":" << why;
    // The editor stays open with the picture and its annotations, and says why.
    if (editor)
        editor->reportSaveFailure(path, why);
}

void PreferencesWidget::onEditorCopyToClipboard(QPixmap &pixmap)
{
    lastPixmap = pixmap;
    if (editor)
        editor->close();
    copyToClipboard(lastPixmap);
    showTrayMessage(tr("Screenshot"), tr("screenshot copied to your clipboard"), 4);
}

void PreferencesWidget::onEditorUploadToNet(QPixmap &pixmap, bool facebook, bool twitter)
{
    lastPixmap = pixmap;
    if (editor)
        editor->close();
    if (!client || !client->isAuthenticated() || !isOnline()) {
        copyToClipboard(lastPixmap);
        showTrayMessage(tr("Screenshot"), tr("screenshot copied to your clipboard"), 4);
    }
    uploadImage(editor ? editor->imageFileName() : QString(), facebook, twitter);
}
