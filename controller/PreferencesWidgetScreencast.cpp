// SPDX-License-Identifier: GPL-3.0-or-later
// Starting and stopping screencasts, the frame around the recorded area, and the finished file.
#include "PreferencesWidget.h"
#include "ui_PreferencesWidget.h"

#include "AudioGraber.h"
#include "FileMove.h"
#include "RecordingFrame.h"
#include "RegionSelect.h"
#include "ScreenGrab.h"
#include "ScreencastFormat.h"
#include "ScreencastSoundPlan.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include <cmath>

namespace {

// Wide enough to be seen on any background; the border has light and dark dashes.
constexpr int frameBorderWidth = 3;

} // namespace

void PreferencesWidget::startVideoCapture(const QRect &rect)
{
    endCaptureVideo();
    // The extension chooses the container and the encoders.
    const QString fileName =
        makeFileName(QStringLiteral("Screencast"),
                     ScreencastFormat::forName(options.screencastFormat).name, true);
    if (fileName.isEmpty()) {
        // Nowhere to write: the private temporary folder cannot be made, or every name of this
        // second is taken. Nothing is recorded rather than written somewhere else.
        qDebug() << "no file name for a screencast in" << QDir::tempPath();
        showTrayMessage(tr("Error"),
                        tr("can't start video capture: no file for the recording can be made in "
                           "the temporary folder %1.")
                            .arg(QDir::toNativeSeparators(QDir::tempPath())),
                        3);
        return;
    }
    videoGraber.setFrameRate(options.screencastFrameRate);
    VideoGraber::SoundSources sources;
    if (screencastSound.microphone)
        sources |= VideoGraber::Microphone;
    if (screencastSound.desktopSound)
        sources |= VideoGraber::DesktopSound;
    videoGraber.setSoundSources(sources);
    videoGraber.setRestoreToken(options.screencastRestoreToken);
    const bool started =
        videoGraber.start(rect, fileName, !options.mute && screencastSound.hasSound());
    // The desktop's choice of screen is kept at once, so that a crash does not ask again.
    if (videoGraber.restoreToken() != options.screencastRestoreToken) {
        options.screencastRestoreToken = videoGraber.restoreToken();
        options.save();
    }
    if (started) {
        videoGraber.setMute(options.mute);
        const double limit = client ? double(client->maxUploadSize()) : 0.0;
        videoGraber.setMaximumSize(limit > 0 ? qint64(std::floor(limit * 0.95 + 0.5)) : 0);
    } else {
        qDebug() << "can't start video capture" << videoGraber.startError();
        // Where the desktop said why (a Wayland session's portal), the user reads that.
        const QString why = videoGraber.startError();
        showTrayMessage(tr("Error"), why.isEmpty() ? tr("can't start video capture.") : why, 3);
    }
}

void PreferencesWidget::beginCaptureRegionVideo()
{
    quitWhenQueueEmpty = false;
    // One recording at a time: the commands that start one stop it while it runs.
    if (videoGraber.isRecording()) {
        qDebug() << "a screencast is already being recorded";
        return;
    }
    // Held while the overlay is open, so that a second command cannot open another one.
    if (!captureMutex.tryLock()) {
        qDebug() << "prevent multiple region grabbing";
        return;
    }
    if (!prepareCapture(true, [this] { beginCaptureRegionVideo(); })) {
        captureMutex.unlock();
        return;
    }
    // The user hears of a missing source before choosing the area, not only in the log.
    screencastSound = ScreencastSoundPlan();
    if (!options.mute) {
        const QString choice = options.screencastSound;
        screencastSound = ScreencastSoundPlan::decide(
            choice,
            ScreencastSoundPlan::wantsMicrophone(choice) &&
                AudioGraber::isAvailable(AudioGraber::Source::Microphone),
            ScreencastSoundPlan::wantsDesktopSound(choice) &&
                AudioGraber::isAvailable(AudioGraber::Source::DesktopSound));
        if (!screencastSound.notice.isEmpty()) {
            qDebug() << "screencast sound:" << screencastSound.notice;
            showTrayMessage(tr("Screencast"), screencastSound.notice, 2);
        }
    }
    openRegionOverlay(8, false, [this](RegionSelect *overlay, bool accepted) {
        QRect rect = accepted ? overlay->selectedRect() : QRect();
        if (!rect.isNull() && rect.left() <= rect.right() && rect.top() <= rect.bottom()) {
            rect.translate(desktopGeometry().topLeft());
            startVideoCapture(rect);
        }
    });
}

void PreferencesWidget::endCaptureVideo()
{
    if (videoGraber.isRecording())
        videoGraber.stop();
}

void PreferencesWidget::muteVideo(bool mute)
{
    // The frame's button is the user's way to silence the microphone mid-recording.
    videoGraber.setMute(mute);
}

void PreferencesWidget::on_actionVideo_triggered()
{
    // The tray entry, the screencast hotkey and "--record" all come here: stop while recording,
    // otherwise draw an area and start.
    if (videoGraber.isRecording())
        endCaptureVideo();
    else
        beginCaptureRegionVideo();
}

void PreferencesWidget::onStartScreencast(QString fileName)
{
    Q_UNUSED(fileName)
    if (!recordingFrame) {
        recordingFrame = new RecordingFrame(frameBorderWidth);
        connect(recordingFrame.data(), &RecordingFrame::stopRecording, this,
                &PreferencesWidget::endCaptureVideo);
        connect(recordingFrame.data(), &RecordingFrame::mute, this, &PreferencesWidget::muteVideo);
    }
    const QRect area = videoGraber.rect();
    recordingFrame->placeAround(area.left(), area.top(), area.right(), area.bottom());
    recordingFrame->show();
    ui->actionVideo->setText(tr("Stop recording"));
}

void PreferencesWidget::onStopScreencast(QString fileName)
{
    const QFileInfo info(fileName);
    if (info.isFile() && info.size() > 0) {
        QString path = info.absoluteFilePath();
        QString moved = FileMove::moveToFolder(path, desktopFolder());
        if (moved.isEmpty()) {
            // The desktop refused it (full, read-only, not a folder). The home folder is the
            // next place a user looks; failing that the recording stays in the private
            // temporary folder. Either way the user is told where it is.
            moved = FileMove::moveToFolder(path, QDir::homePath());
            if (!moved.isEmpty())
                path = moved;
            qDebug() << "screencast not moved to the desktop, kept at" << path;
            showTrayMessage(tr("Screencast"),
                            tr("The recording could not be moved to the desktop. It is kept at "
                               "%1")
                                .arg(QDir::toNativeSeparators(path)),
                            2);
        } else {
            path = moved;
        }
        if (options.automaticUpload) {
            ledger.addCapture(path);
            queueUpload(path, UploadJobs::Kind::Capture);
        }
    }
    if (recordingFrame)
        recordingFrame->close();
    ui->actionVideo->setText(tr("Record video"));
}

void PreferencesWidget::onMaximumSizeReached()
{
    showTrayMessage(tr("Warning"), tr("Screencast stopped. Maximum filesize reached"), 4);
    endCaptureVideo();
}
