// SPDX-License-Identifier: GPL-3.0-or-later
#include "RegionSelect.h"

#include "ScreenGrab.h"
#include "WindowLocator.h"

#include <QDebug>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

namespace {

// The pixels between two pointer positions, the far edge's pixel excluded, whichever way the
// pointer went; the same two points give the same rectangle in either order, and equal points
// give an empty one.
QRect spanning(const QPoint &a, const QPoint &b)
{
    return QRect(QPoint(qMin(a.x(), b.x()), qMin(a.y(), b.y())),
                 QPoint(qMax(a.x(), b.x()) - 1, qMax(a.y(), b.y()) - 1));
}

} // namespace

RegionSelect::RegionSelect(bool captureCursor, int step)
    : QDialog(nullptr), minSelectionSize(step == 8 ? QSize(step * 10, step * 10) : QSize(-1, -1)),
      endPoint(-1, -1), step(step)
{
    // The overlay must cover every monitor. A window manager's full-screen state covers only the
    // monitor the window is on, so the overlay bypasses the window manager, sizes itself to the
    // virtual desktop and takes the keyboard itself once it is on screen.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                   Qt::X11BypassWindowManagerHint);
    setCursor(Qt::CrossCursor);
    setMouseTracking(true);

    const QRect desktop = desktopGeometry();
    const QList<QScreen *> screens = QGuiApplication::screens();
    QScreen *primary = QGuiApplication::primaryScreen();
    if (screens.size() > 1 && primary && primary->geometry() != desktop) {
        origin = desktop.topLeft();
    }
    setGeometry(QRect(origin, desktop.size()));

    desktopPixmapBkg = grabFullScreen(captureCursor);
    if (desktopPixmapBkg.isNull()) {
        qDebug() << "desktopPixmapBkg is null";
    }
    desktopPixmapClean = desktopPixmapBkg;

    if (!desktopPixmapBkg.isNull()) {
        QPainter painter(&desktopPixmapBkg);
        painter.setBrush(QColor(0, 0, 50, 75));
        painter.drawRect(desktopPixmapBkg.rect());
        paintHintPanel(painter);
    }

    if (screens.size() > 1) {
        multiScreen = true;
        QPalette background = palette();
        background.setBrush(QPalette::All, QPalette::Window, QBrush(desktopPixmapBkg));
        setPalette(background);
    }
}

void RegionSelect::paintHintPanel(QPainter &painter)
{
    QScreen *primary = QGuiApplication::primaryScreen();
    if (!primary) {
        return;
    }
    const QString hint = tr("Select a region with the mouse, right click to cancel.");
    // The top tenth of the primary screen, in image coordinates.
    QRect strip = primary->geometry().translated(-origin);
    strip.setHeight(strip.height() / 10);
    const QRect text = painter.fontMetrics().boundingRect(strip, Qt::AlignCenter, hint);
    const QRect panel = text.adjusted(-6, -4, 12, 8);
    painter.setPen(QPen(Qt::darkRed));
    painter.setBrush(QColor(255, 255, 255, 180));
    painter.drawRect(panel);
    painter.setPen(Qt::black);
    painter.drawText(panel, Qt::AlignCenter, hint);
}

void RegionSelect::paintEvent(QPaintEvent *)
{
    if (!keyboardTaken) {
        keyboardTaken = true;
        grabKeyboard();
        activateWindow();
    }
    QPainter painter(this);
    if (!multiScreen) {
        painter.drawPixmap(0, 0, desktopPixmapBkg);
    }
    if (selection.isEmpty()) {
        return;
    }
    painter.drawPixmap(selection, desktopPixmapClean, selection);
    painter.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(selection);
    painter.drawText(selection, Qt::AlignRight | Qt::AlignBottom,
                     tr("%1 x %2 pixels ").arg(selection.width()).arg(selection.height()));
}

void RegionSelect::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton) {
        reject();
        return;
    }
    if (event->button() != Qt::LeftButton || windowPick) {
        return;
    }
    dragging = true;
    startPoint = event->pos();
    endPoint = startPoint;
    selection = spanning(startPoint, startPoint);
    update();
}

void RegionSelect::mouseMoveEvent(QMouseEvent *event)
{
    if (!dragging) {
        return;
    }
    currentPoint = event->pos();
    if (!windowPick) {
        if (endPoint == QPoint(-1, -1)) {
            startPoint = currentPoint;
            endPoint = currentPoint;
        } else if (step == 8) {
            const int width = roundUpToStep8(currentPoint.x() - startPoint.x(), 80);
            const int height = roundUpToStep8(currentPoint.y() - startPoint.y(), 80);
            endPoint = startPoint + QPoint(width, height);
        } else {
            endPoint = currentPoint;
        }
        selection = spanning(startPoint, endPoint);
    }
    update();
}

void RegionSelect::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        return;
    }
    dragging = false;
    if (!windowPick && selection.left() <= selection.right() &&
        selection.top() <= selection.bottom()) {
        accept();
    }
}

void RegionSelect::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::RightButton) {
        reject();
        return;
    }
    if (event->button() != Qt::LeftButton || windowPick) {
        return;
    }
    currentPoint = event->pos();
    windowPick = true;
    // The window under the point is looked up once the overlay is off the screen (hideEvent).
    hide();
}

void RegionSelect::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        accept();
        break;
    case Qt::Key_Escape:
        reject();
        break;
    default:
        break;
    }
}

void RegionSelect::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    raise();
    activateWindow();
    // Taking the keyboard only works once the window is viewable; try now and again on the
    // first paint.
    keyboardTaken = false;
    grabKeyboard();
}

void RegionSelect::hideEvent(QHideEvent *event)
{
    releaseKeyboard();
    QDialog::hideEvent(event);
    if (windowPick && !event->spontaneous()) {
        pickWindowUnderPoint();
        windowPick = false;
        done(QDialog::Accepted);
    }
}

void RegionSelect::pickWindowUnderPoint()
{
    const QPoint screenPoint = currentPoint + origin;
    const WId window = WindowLocator::windowAt(screenPoint, winId());
    const QRect frame = WindowLocator::frameGeometry(window);
    if (window == 0 || frame.isNull()) {
        return;
    }
    selection = frame.translated(-origin);
    startPoint = selection.topLeft();
    if (step == 8) {
        const int width = roundUpToStep8(selection.width(), minSelectionSize.width());
        const int height = roundUpToStep8(selection.height(), minSelectionSize.height());
        selection.setBottomRight(startPoint + QPoint(width - 1, height - 1));
    }
    endPoint = selection.bottomRight();
}

QPixmap RegionSelect::grabSelectedRegion(bool captureCursor)
{
    RegionSelect overlay(captureCursor, 1);
    if (overlay.exec() != QDialog::Accepted) {
        return QPixmap();
    }
    return overlay.selectedPixmap(captureCursor);
}

QPixmap RegionSelect::selectedPixmap(bool captureCursor)
{
    const QRect selected = selectedRect();
    if (selected.isNull() || selected.left() > selected.right() ||
        selected.top() > selected.bottom()) {
        return QPixmap();
    }
    if (cleanDesktopPixmap().isNull()) {
        hide();
        // Let the overlay leave the screen before reading the screen again.
        pauseMs(50);
        return grabScreenRect(selected.translated(desktopOrigin()), captureCursor);
    }
    return cleanDesktopPixmap().copy(selected);
}

QRect RegionSelect::selectScreencastRect()
{
    RegionSelect overlay(false, 8);
    if (overlay.exec() != QDialog::Accepted) {
        return QRect();
    }
    return overlay.selectedRect();
}
