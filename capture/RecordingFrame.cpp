// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingFrame.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QIcon>
#include <QPushButton>
#include <QRegion>
#include <QSpacerItem>

namespace {

constexpr int buttonHeight = 20;

} // namespace

RecordingFrame::RecordingFrame(int borderWidth, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      border(borderWidth)
{
    setObjectName(QStringLiteral("RecordingFrame"));
    setWindowTitle(tr("Recording Frame"));
    setAttribute(Qt::WA_DeleteOnClose);
    setStyleSheet(QStringLiteral("background-color: rgb(0, 0, 0);"));
    setAutoFillBackground(false);
    setContextMenuPolicy(Qt::NoContextMenu);
    setWindowOpacity(1.0);

    auto *column = new QVBoxLayout(this);
    column->setSpacing(2);
    column->setContentsMargins(0, 0, 0, 0);
    column->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));

    auto *bar = new QHBoxLayout();
    bar->setSpacing(6);
    bar->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));

    mutePushButton = new QPushButton(tr("Mute"), this);
    mutePushButton->setObjectName(QStringLiteral("mutePushButton"));
    mutePushButton->setCheckable(true);
    mutePushButton->setChecked(false);
    mutePushButton->setFixedHeight(buttonHeight);
    mutePushButton->setMaximumWidth(50);
    mutePushButton->setIcon(QIcon(QStringLiteral(":/res/recording-mute.png")));
    QPalette black = mutePushButton->palette();
    black.setColor(QPalette::Window, Qt::black);
    black.setColor(QPalette::Button, Qt::black);
    mutePushButton->setPalette(black);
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

    // Sound follows the choice made before the recording; the switch stays out of sight.
    mutePushButton->setChecked(false);
    mutePushButton->hide();

    QMetaObject::connectSlotsByName(this);
}

void RecordingFrame::placeAround(int x1, int y1, int x2, int y2)
{
    const int k = stopRecordingPushButton->height();
    setFixedSize(2 * border + (x2 - x1 + 1), 2 * border + (y2 - y1 + 1) + k + 1);
    move(x1 - border, y1 - border);
}

void RecordingFrame::on_stopRecordingPushButton_clicked()
{
    close();
}

void RecordingFrame::on_mutePushButton_clicked()
{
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
    QRegion region(0, 0, w, border);
    region += QRegion(w - border, 0, border, inner);
    region += QRegion(0, inner - border, w, border);
    region += QRegion(0, 0, border, inner);
    region += stopRecordingPushButton->geometry();
    if (mutePushButton->isVisibleTo(this))
        region += mutePushButton->geometry();
    setMask(region);
}
