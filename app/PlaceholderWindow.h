// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class QLabel;

// The small window the program shows until the tray controller takes its place. It handles the
// messages of a second launch the way the controller will: "--logout" and "--quit" end the
// program, an empty message brings the window up, anything else is a "<"-separated list of paths.
class PlaceholderWindow : public QWidget
{
    Q_OBJECT

public:
    explicit PlaceholderWindow(QWidget *parent = nullptr);

public slots:
    void handleMessage(const QString &message);

private:
    QLabel *label;
};
