// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class QPushButton;

// The frame laid around a screen area while it is being recorded: a thin black border just
// outside the area and a bar with a "Stop Recording" button below it.
//
// The window is masked down to the border and the buttons. The recorded area itself is not part
// of the window, so clicks reach the windows underneath and the frame never shows up in the
// recording. The window deletes itself when closed; closing it in any way emits stopRecording().
class RecordingFrame : public QWidget
{
    Q_OBJECT

public:
    explicit RecordingFrame(int borderWidth, QWidget *parent = nullptr);

    // Sizes and moves the window so that its border lies just outside the screen rectangle with
    // the inclusive corners (x1, y1) and (x2, y2).
    void placeAround(int x1, int y1, int x2, int y2);

    int borderWidth() const { return border; }

signals:
    void stopRecording();
    void mute(bool muted);

private slots:
    void on_stopRecordingPushButton_clicked();
    void on_mutePushButton_clicked();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void updateMask();

    int border;
    QPushButton *mutePushButton;
    QPushButton *stopRecordingPushButton;
};
