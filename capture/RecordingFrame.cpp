// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingFrame.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRegion>
#include <QSpacerItem>

namespace {

// Shows a dashed border around a rectangle with a bar of elapsed time, mute and stop controls
// below it. placeAround() sets the size, and each resize cuts the window's mask anew from the same
// measures that paintEvent() draws with. A timer refreshes the time text, which cuts the mask
// again when the text changes in a visible window. The stop button merely closes the window;
// closeEvent() then emits the signal.
constexpr int buttonHeight = 20;
// Length of each light and each dark dash of the border.
constexpr int dashLength = 8;
const QColor lightDash(255, 255, 255);
const QColor darkDash(0, 0, 0);

} // namespace

RecordingFrame::RecordingFrame(int borderWidth, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      border(borderWidth)
{
    setObjectName(QStringLiteral("RecordingFrame"));
    setWindowTitle(tr("Recording Frame"));
    // An accepted close ends in deletion, so the frame must be created with new and not used by
    // its owner after closing.
    setAttribute(Qt::WA_DeleteOnClose);
    setStyleSheet(QStringLiteral("background-color: rgb(0, 0, 0);"));
    setAutoFillBackground(false);
    setContextMenuPolicy(Qt::NoContextMenu);
    setWindowOpacity(1.0);

    auto *column = new QVBoxLayout(this);
    column->setSpacing(2);
    column->setContentsMargins(0, 0, 0, 0);
    // This stretch takes all the height left over, which holds the bar at the window's bottom
    // edge, below the border.
    column->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));

    auto *bar = new QHBoxLayout();
    bar->setSpacing(6);
    // Pushes the label and both buttons to the right end of the bar.
    bar->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));

    elapsedLabel = new QLabel(this);
    elapsedLabel->setObjectName(QStringLiteral("elapsedLabel"));
    elapsedLabel->setTextFormat(Qt::PlainText);
    elapsedLabel->setFixedHeight(buttonHeight);
    elapsedLabel->setStyleSheet(QStringLiteral(
        "background-color: rgb(0, 0, 0);\ncolor: rgb(255, 255, 255);\npadding: 0px 4px;"));
    bar->addWidget(elapsedLabel);

    mutePushButton = new QPushButton(tr("Mute"), this);
    mutePushButton->setObjectName(QStringLiteral("mutePushButton"));
    mutePushButton->setCheckable(true);
    mutePushButton->setChecked(false);
    mutePushButton->setFixedHeight(buttonHeight);
    mutePushButton->setFocusPolicy(Qt::NoFocus);
    mutePushButton->setAutoDefault(false);
    mutePushButton->setIcon(QIcon(QStringLiteral(":/res/recording-mute.png")));
    QPalette black = mutePushButton->palette();
    black.setColor(QPalette::Window, Qt::black);
    black.setColor(QPalette::Button, Qt::black);
    mutePushButton->setPalette(black);
    // Pressed in, the switch turns red: the sound is off from that moment.
    mutePushButton->setStyleSheet(
        QStringLiteral("QPushButton { background-color: rgb(0, 0, 0); color: rgb(255, 255, 255);"
                       " border: 1px solid rgb(160, 160, 160); padding: 0px 6px; }"
                       "QPushButton:checked { background-color: rgb(200, 30, 30); }"));
    bar->addWidget(mutePushButton);

    stopRecordingPushButton = new QPushButton(tr("Stop Recording"), this);
    stopRecordingPushButton->setObjectName(QStringLiteral("stopRecordingPushButton"));
    stopRecordingPushButton->setFixedHeight(buttonHeight);
    stopRecordingPushButton->setFlat(true);
    stopRecordingPushButton->setFocusPolicy(Qt::NoFocus);
    stopRecordingPushButton->setDefault(false);
    stopRecordingPushButton->setAutoDefault(false);
    stopRecordingPushButton->setIcon(QIcon(QStringLiteral(":/res/recording-stop.png")));
    stopRecordingPushButton->setStyleSheet(
        QStringLiteral("background-color: rgb(0, 0, 0);\ncolor: rgb(255, 255, 255);"));
    bar->addWidget(stopRecordingPushButton);

    column->addLayout(bar);

    mutePushButton->setChecked(false);

    // Started before the first updateElapsed(), which reads it. Four ticks a second keep the shown
    // second from lagging by much more than a quarter of a second.
    sinceStart.start();
    connect(&clock, &QTimer::timeout, this, &RecordingFrame::updateElapsed);
    clock.start(250);
    updateElapsed();

    // Connects the on_..._clicked slots by the buttons' object names, so it has to come after both
    // buttons are named. Renaming a button or its slot alone breaks the connection.
    QMetaObject::connectSlotsByName(this);
}

QString RecordingFrame::elapsedText(qint64 milliseconds)
{
    const qint64 seconds = qMax<qint64>(0, milliseconds) / 1000;
    const qint64 h = seconds / 3600;
    // 3725000 ms are 3725 seconds: h is 1, m is 62 % 60 = 2 and s is 5, shown as "1:02:05". 65000
    // ms give "1:05".
    const qint64 m = seconds / 60 % 60;
    const qint64 s = seconds % 60;
    if (h > 0)
        return QStringLiteral("%1:%2:%3")
            .arg(h)
            .arg(m, 2, 10, QLatin1Char('0'))
            .arg(s, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QLatin1Char('0'));
}

void RecordingFrame::updateElapsed()
{
    const QString text = elapsedText(sinceStart.elapsed());
    // Most ticks fall within the same second; leaving here spares the label and the mask needless
    // work.
    if (elapsedLabel->text() == text)
        return;
    elapsedLabel->setText(text);
    // A longer text widens the label; the mask follows it.
    if (isVisible())
        updateMask();
}

void RecordingFrame::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    // Dark dashes between light ones: one of the two always stands out from what lies behind.
    const int w = width();
    // Height of the bordered part alone: the bar and the one-pixel gap that placeAround() added
    // are taken off again. updateMask() must use the same figure, or parts of the border are
    // clipped away.
    const int inner = height() - stopRecordingPushButton->height() - 1;
    QPainter painter(this);
    auto strip = [&](const QRect &area, bool horizontal) {
        const int length = horizontal ? area.width() : area.height();
        for (int at = 0; at < length; at += dashLength) {
            const QColor colour = (at / dashLength) % 2 == 0 ? lightDash : darkDash;
            // The last dash is cut short at the strip's end: a length of 20 gives pieces of 8, 8
            // and 4.
            const int piece = qMin(dashLength, length - at);
            painter.fillRect(horizontal ? QRect(area.x() + at, area.y(), piece, area.height())
                                        : QRect(area.x(), area.y() + at, area.width(), piece),
                             colour);
        }
    };
    strip(QRect(0, 0, w, border), true);
    strip(QRect(0, inner - border, w, border), true);
    strip(QRect(0, 0, border, inner), false);
    strip(QRect(w - border, 0, border, inner), false);
}

void RecordingFrame::placeAround(int x1, int y1, int x2, int y2)
{
    const int k = stopRecordingPushButton->height();
    // The corners are inclusive, hence the + 1 in each direction. With a border of 3, corners
    // (100, 100) and (299, 199) and a button height of 20, the window becomes 206 x 127 and moves
    // to (97, 97).
    setFixedSize(2 * border + (x2 - x1 + 1), 2 * border + (y2 - y1 + 1) + k + 1);
    move(x1 - border, y1 - border);
}

void RecordingFrame::on_stopRecordingPushButton_clicked()
{
    close();
}

void RecordingFrame::on_mutePushButton_clicked()
{
    // A checkable button has already switched when clicked arrives, so this is the new state.
    // Setting the state from code emits no clicked and so no mute().
    emit mute(mutePushButton->isChecked());
}

void RecordingFrame::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateMask();
}

void RecordingFrame::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    // The base class decides first; a close that was refused leaves the frame open and must not
    // stop the recording.
    if (event->isAccepted())
        emit stopRecording();
}

void RecordingFrame::updateMask()
{
    // The buttons must be in their final place before the mask is cut around them.
    layout()->activate();
    const int w = width();
    const int k = stopRecordingPushButton->height();
    const int inner = height() - k - 1;
    // The region is built from the four border strips and the bar's widgets, never from the whole
    // rectangle, which leaves the middle open.
    QRegion region(0, 0, w, border);
    region += QRegion(w - border, 0, border, inner);
    region += QRegion(0, inner - border, w, border);
    region += QRegion(0, 0, border, inner);
    region += stopRecordingPushButton->geometry();
    // isVisibleTo() asks whether the button would show along with the frame, so it is also true
    // before the frame itself is shown.
    if (mutePushButton->isVisibleTo(this))
        region += mutePushButton->geometry();
    region += elapsedLabel->geometry();
    setMask(region);
}
