// SPDX-License-Identifier: GPL-3.0-or-later
// Starting and stopping screencasts, the frame around the recorded area, and the finished file.
#include "PreferencesWidget.h"
#include "ui_PreferencesWidget.h"

#include "FileMove.h"
#include "RecordingFrame.h"
#include "RegionSelect.h"
#include "ScreenGrab.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include <cmath>

void PreferencesWidget::startVideoCapture(const QRect &rect)
{
    endCaptureVideo();
    const QString fileName =
        makeFileName(QStringLiteral("Screencast"), QStringLiteral("flv"), true);
    videoGraber.setFrameRate(options.screencastFrameRate);
    if (videoGraber.start(rect, fileName, !options.mute)) {
        videoGraber.setMute(options.mute);
        const double limit = client ? double(client->maxUploadSize()) : 0.0;
        videoGraber.setMaximumSize(limit > 0 ? qint64(std::floor(limit * 0.95 + 0.5)) : 0);
    } else {
        qDebug() << "can't start video capture";
        showTrayMessage(tr("Error"), tr("can't start video capture."), 3);
    }
}

void PreferencesWidget::beginCaptureRegionVideo()
{
    quitWhenQueueEmpty = false;
    if (!captureMutex.tryLock()) {
        qDebug() << "prevent multiple region grabbing";
        return;
    }
    if (!prepareCapture(true)) {
        captureMutex.unlock();
        return;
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
    if (videoGraber.isRecording())
        endCaptureVideo();
    else
        beginCaptureRegionVideo();
}

void PreferencesWidget::onStartScreencast(QString fileName)
{
    Q_UNUSED(fileName)
    if (!recordingFrame) {
        recordingFrame = new RecordingFrame(1);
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
            queueUpload(path);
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
