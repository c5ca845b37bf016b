// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AbstractDropTargetWidget.h"

#include <QPixmap>
#include <QPointer>
#include <QRegion>
#include <QTimer>

class SystemTrayIcon;

// A nearly invisible window kept exactly over the tray icon, so that files dragged onto the icon
// can be dropped.
//
// Outside a drag only a thin frame along the window's edges is there (a window mask); the middle
// of the icon stays uncovered, so ordinary clicks reach the real icon. While a drag with file
// URLs is over the window the mask is lifted and the whole icon takes the drop. Where the tray
// host does not tell the icon's rectangle, the window stays hidden. After the icon has moved,
// the window waits until the icon's rectangle has held for one tick.
class DropTargetSysTray : public AbstractDropTargetWidget
{
    Q_OBJECT

public:
    static constexpr int frameWidth = 4;
    static constexpr int followIntervalMs = 100;
    static constexpr qreal opacity = 0.02;

    DropTargetSysTray(SystemTrayIcon *trayIcon, QWidget *parent);

    // The frame mask for a window of `size`; empty (no mask) when a side is below 1 pixel.
    static QRegion frameMask(const QSize &size);

public slots:
    // Lays the window over the icon, or hides it while the icon has no rectangle.
    void onTimeout();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void restoreFrameMask();
    // What the screen shows at `rect` (in screen coordinates) while the window is not there.
    static QPixmap grabBackdrop(const QRect &rect);

    QPointer<SystemTrayIcon> trayIcon;
    QTimer timer;
    QRect lastIconRect; // the icon's rectangle on the previous tick
    QPixmap backdrop;
};
