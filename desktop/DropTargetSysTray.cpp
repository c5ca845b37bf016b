// SPDX-License-Identifier: GPL-3.0-or-later
#include "DropTargetSysTray.h"

#include "SystemTrayIcon.h"

#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QToolTip>

DropTargetSysTray::DropTargetSysTray(SystemTrayIcon *trayIcon_, QWidget *parent)
    : AbstractDropTargetWidget(parent), trayIcon(trayIcon_)
{
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                   Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setWindowOpacity(opacity);
    if (trayIcon)
        setMenu(trayIcon->contextMenu());

    connect(&timer, &QTimer::timeout, this, &DropTargetSysTray::onTimeout);
    timer.start(followIntervalMs);
}

QRegion DropTargetSysTray::frameMask(const QSize &size)
{
    if (size.width() < 1 || size.height() < 1)
        return QRegion();
    const QRect whole(QPoint(0, 0), size);
    return QRegion(whole).subtracted(
        QRegion(whole.adjusted(frameWidth, frameWidth, -frameWidth, -frameWidth)));
}

void DropTargetSysTray::restoreFrameMask()
{
    const QRegion mask = frameMask(size());
    if (mask.isEmpty())
        clearMask();
    else
        setMask(mask);
}

void DropTargetSysTray::onTimeout()
{
    // The icon moves when the panel moves or other icons come and go.
    const QRect icon = trayIcon && trayIcon->isVisible() ? trayIcon->geometry() : QRect();
    if (!icon.isValid()) {
        lastIconRect = QRect();
        hide();
        return;
    }
    if (isVisible() && geometry() == icon) {
        raise();
        return;
    }
    if (icon != lastIconRect) {
        // Shown a tick later, once the icon has held still and the host has painted the place.
        lastIconRect = icon;
        hide();
        return;
    }
    backdrop = grabBackdrop(icon);
    setGeometry(icon);
    show();
    raise();
}

QPixmap DropTargetSysTray::grabBackdrop(const QRect &rect)
{
    QScreen *screen = QGuiApplication::screenAt(rect.center());
    if (!screen)
        return QPixmap();
    const QPoint origin = rect.topLeft() - screen->geometry().topLeft();
    return screen->grabWindow(0, origin.x(), origin.y(), rect.width(), rect.height());
}

void DropTargetSysTray::resizeEvent(QResizeEvent *event)
{
    AbstractDropTargetWidget::resizeEvent(event);
    restoreFrameMask();
}

void DropTargetSysTray::paintEvent(QPaintEvent *event)
{
    // The window only catches drops; the icon beneath is what the user should see. Where no
    // compositor makes the window see-through, its frame shows what lay under it when it came.
    Q_UNUSED(event)
    if (!backdrop.isNull())
        QPainter(this).drawPixmap(0, 0, backdrop);
}

void DropTargetSysTray::dragEnterEvent(QDragEnterEvent *event)
{
    QToolTip::hideText();
    if (offersUris(event->mimeData())) {
        // The whole icon takes the drop, not just the frame the drag came in through.
        clearMask();
        QToolTip::showText(mapToGlobal(event->pos()), tr("Upload with Snapvale"), this);
    }
    AbstractDropTargetWidget::dragEnterEvent(event);
}

void DropTargetSysTray::dragLeaveEvent(QDragLeaveEvent *event)
{
    QToolTip::hideText();
    restoreFrameMask();
    AbstractDropTargetWidget::dragLeaveEvent(event);
}

void DropTargetSysTray::dropEvent(QDropEvent *event)
{
    AbstractDropTargetWidget::dropEvent(event);
    QToolTip::hideText();
    restoreFrameMask();
}
