// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlaceholderWindow.h"

#include <QApplication>
#include <QDebug>
#include <QLabel>
#include <QVBoxLayout>

// Shows a notice in a single word-wrapped label, which handleMessage later reuses for the list of
// paths.
PlaceholderWindow::PlaceholderWindow(QWidget *parent) : QWidget(parent)
{
    setWindowTitle(QApplication::applicationName());
    label = new QLabel(tr("Snapvale is running."), this);
    label->setWordWrap(true);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(label);
    resize(360, 120);
}

void PlaceholderWindow::handleMessage(const QString &message)
{
    qDebug() << "message received:" << message;
    const QStringList parts = message.split(QLatin1Char('<'));
    // Parts are compared whole: "a.png<--quit" ends the program without listing a.png, while a
    // path that merely contains "--quit" is listed.
    if (parts.contains(QStringLiteral("--logout")) || parts.contains(QStringLiteral("--quit"))) {
        QApplication::quit();
        return;
    }
    // An empty message leaves the label's last text in place.
    if (!message.isEmpty())
        label->setText(tr("Files to upload:\n%1").arg(parts.join(QLatin1Char('\n'))));
    show();
    raise();
    activateWindow();
}
