// SPDX-License-Identifier: GPL-3.0-or-later
#include "RegionSelect.h"

#include "RegionSelectPane.h"
#include "ScreenGrab.h"
#include "WindowLocator.h"

#include <QDebug>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWindow>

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
    perOutput = QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
    if (perOutput) {
        origin = desktop.topLeft();
        placeOnOutputs();
    } else {
        if (screens.size() > 1 && primary && primary->geometry() != desktop) {
            origin = desktop.topLeft();
        }
        setGeometry(QRect(origin, desktop.size()));
    }

    desktopPixmapBkg = grabFullScreen(captureCursor);
    refused = lastGrabRefused();
    if (desktopPixmapBkg.isNull()) {
        qDebug() << "desktopPixmapBkg is null";
    }
    QVector<PictureLayout::Screen> outputs;
    for (QScreen *screen : screens)
        outputs.append({screen->geometry(), screen->devicePixelRatio()});
    frozenLayout = PictureLayout(outputs, desktopPixmapBkg.size());
    // Drawn at its own ratio the frozen picture lines up with the logical screens, and stays
    // sharp on scaled ones.
    desktopPixmapBkg.setDevicePixelRatio(frozenLayout.scale());
    desktopPixmapClean = desktopPixmapBkg;

    if (!desktopPixmapBkg.isNull()) {
        QPainter painter(&desktopPixmapBkg);
        painter.setBrush(QColor(0, 0, 50, 75));
        painter.drawRect(desktopPixmapBkg.rect());
        paintHintPanel(painter);
    }

    if (screens.size() > 1 && !perOutput) {
        multiScreen = true;
        QPalette background = palette();
        background.setBrush(QPalette::All, QPalette::Window, QBrush(desktopPixmapBkg));
        setPalette(background);
    }
}

RegionSelect::~RegionSelect()
{
    for (RegionSelectPane *pane : panes)
        delete pane;
}

void RegionSelect::placeOnOutputs()
{
    // Frameless and full screen, as a Wayland compositor lets a client cover one output; the
    // window manager hint of the X11 overlay means nothing here.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (int i = 0; i < screens.size(); ++i) {
        QScreen *screen = screens.at(i);
        const QPoint offset = screen->geometry().topLeft() - origin;
        QWidget *window = this;
        if (i == 0) {
            paneOrigin = offset;
        } else {
            panes.push_back(new RegionSelectPane(this, offset));
            window = panes.back();
        }
        window->setGeometry(screen->geometry());
        window->winId();
        window->windowHandle()->setScreen(screen);
        window->setWindowState(Qt::WindowFullScreen);
    }
}

void RegionSelect::runTestDrag()
{
    const QStringList numbers =
        qEnvironmentVariable("SNAPVALE_TEST_REGION").split(QLatin1Char(','));
    if (numbers.size() != 4)
        return;
    const QRect screenRect(numbers[0].toInt(), numbers[1].toInt(), numbers[2].toInt(),
                           numbers[3].toInt());
    std::vector<QWidget *> windows{this};
    windows.insert(windows.end(), panes.begin(), panes.end());
    for (QWidget *window : windows) {
        if (!window->windowHandle() || !window->windowHandle()->isExposed()) {
            QTimer::singleShot(50, this, &RegionSelect::runTestDrag);
            return;
        }
    }
    // Seen on screen a moment, as a person would see it before dragging: a test watching the
    // compositor's windows finds the overlay there.
    if (!testDragDue) {
        testDragDue = true;
        QTimer::singleShot(400, this, &RegionSelect::runTestDrag);
        return;
    }
    qDebug() << "test drag over" << screenRect;
    // The window under the start point takes the whole drag, as the pointer's implicit grab
    // gives it to the window that was pressed.
    const QPoint start = screenRect.topLeft() - origin;
    QWidget *pressed = this;
    QPoint pressedOrigin = paneOrigin;
    for (RegionSelectPane *pane : panes) {
        if (QRect(pane->origin, pane->size()).contains(start)) {
            pressed = pane;
            pressedOrigin = pane->origin;
        }
    }
    const auto send = [&](QEvent::Type type, const QPoint &overlayPoint, Qt::MouseButtons held) {
        const QPointF local = overlayPoint - pressedOrigin;
        QMouseEvent event(type, local, local, overlayPoint + origin,
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(pressed, &event);
    };
    send(QEvent::MouseButtonPress, start, Qt::LeftButton);
    const int steps = 6;
    // As a pointer would, the drag stops at the desktop's edge.
    const QPoint far = start + QPoint(screenRect.width(), screenRect.height());
    const QSize desktop = desktopGeometry().size();
    const QPoint end(qMin(far.x(), desktop.width()), qMin(far.y(), desktop.height()));
    for (int i = 1; i <= steps; ++i)
        send(QEvent::MouseMove, start + (end - start) * i / steps, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, end, Qt::NoButton);
}

void RegionSelect::repaintAll()
{
    update();
    for (RegionSelectPane *pane : panes)
        pane->update();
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
    painter.translate(-paneOrigin);
    paintOverlay(painter);
}

void RegionSelect::paintOverlay(QPainter &painter)
{
    if (!multiScreen) {
        painter.drawPixmap(0, 0, desktopPixmapBkg);
    }
    if (selection.isEmpty()) {
        return;
    }
    painter.drawPixmap(selection, desktopPixmapClean,
                       frozenLayout.toPicture(selection.translated(origin)));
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
    startPoint = toOverlay(event->pos());
    endPoint = startPoint;
    selection = spanning(startPoint, startPoint);
    repaintAll();
}

void RegionSelect::mouseMoveEvent(QMouseEvent *event)
{
    if (!dragging) {
        return;
    }
    currentPoint = toOverlay(event->pos());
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
    repaintAll();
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
    currentPoint = toOverlay(event->pos());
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
    for (RegionSelectPane *pane : panes)
        pane->show();
    raise();
    activateWindow();
    // Taking the keyboard only works once the window is viewable; try now and again on the
    // first paint.
    keyboardTaken = false;
    grabKeyboard();
    if (!qEnvironmentVariableIsEmpty("SNAPVALE_TEST_REGION"))
        QTimer::singleShot(0, this, &RegionSelect::runTestDrag);
}

void RegionSelect::hideEvent(QHideEvent *event)
{
    releaseKeyboard();
    for (RegionSelectPane *pane : panes)
        pane->hide();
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
    if (overlay.desktopRefused() || overlay.exec() != QDialog::Accepted) {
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
    QImage part = frozenLayout.cut(cleanDesktopPixmap().toImage(), selected.translated(origin));
    part.setDevicePixelRatio(1.0);
    return QPixmap::fromImage(std::move(part), Qt::NoOpaqueDetection);
}

QRect RegionSelect::selectScreencastRect()
{
    RegionSelect overlay(false, 8);
    if (overlay.exec() != QDialog::Accepted) {
        return QRect();
    }
    return overlay.selectedRect();
}
