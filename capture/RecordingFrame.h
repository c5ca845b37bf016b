// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

class QLabel;
class QPushButton;

// The frame laid around a screen area while it is being recorded: a border of light and dark
// dashes just outside the area, which shows on any background, and below it a bar with the time
// recorded so far, a "Mute" switch and a "Stop Recording" button.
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

    // The elapsed time as the bar shows it: "m:ss", or "h:mm:ss" from an hour on.
    static QString elapsedText(qint64 milliseconds);

signals:
    void stopRecording();
    void mute(bool muted);

private slots:
    void on_stopRecordingPushButton_clicked();
    void on_mutePushButton_clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void updateMask();
    void updateElapsed();

    int border;
    QElapsedTimer sinceStart;
    QTimer clock;
    QLabel *elapsedLabel;
    QPushButton *mutePushButton;
    QPushButton *stopRecordingPushButton;
};
