// SPDX-License-Identifier: GPL-3.0-or-later
#include "RegionSelect.h"

#include "OverlayPlacement.h"
#include "RegionSelectPane.h"
#include "ScreenGrab.h"
#include "SelectionNudge.h"
#include "WindowLocator.h"
#include "WindowPickRect.h"

#include <QCursor>
#include <QDebug>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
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

// The magnifier shows this many pixels on each side of the one under the pointer, each as a
// square of `magnifierZoom` screen pixels.
constexpr int magnifierReach = 7;
constexpr int magnifierZoom = 8;
constexpr int magnifierSpan = (2 * magnifierReach + 1) * magnifierZoom;

// The size label and the magnifier: light text on opaque dark boxes, readable over any desktop,
// of two shades so that either can be told apart on a picture of the screen.
const QColor labelColour(24, 24, 24);
const QColor magnifierColour(48, 48, 48);
// The outline of the window a double-click would take.
const QColor pickColour(64, 160, 255);
// Laid over the frozen desktop outside the selection.
const QColor dimColour(0, 0, 50, 75);

bool hasSelection(const QRect &rect)
{
    return rect.left() <= rect.right() && rect.top() <= rect.bottom();
}

} // namespace

RegionSelect::RegionSelect(bool captureCursor, int step) : QDialog(nullptr)
{
    // The overlay must cover every monitor. A window manager's full-screen state covers only the
    // monitor the window is on, so the overlay bypasses the window manager, sizes itself to the
    // virtual desktop and takes the keyboard itself once it is on screen.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                   Qt::X11BypassWindowManagerHint);
    setCursor(Qt::CrossCursor);
    setMouseTracking(true);

    perOutput = QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
    if (perOutput) {
        origin = desktopGeometry().topLeft();
        placeOnOutputs();
    } else {
        const QRect spanned = spanningGeometry();
        origin = spanned.topLeft();
        setGeometry(spanned);
    }
    // Every pixel is painted by paintOverlay(); the toolkit's background fill would only be
    // painted over.
    setAttribute(Qt::WA_OpaquePaintEvent);
    freezeDesktop(captureCursor, step);
}

QRect RegionSelect::spanningGeometry() const
{
    const QRect desktop = desktopGeometry();
    const QList<QScreen *> screens = QGuiApplication::screens();
    QScreen *primary = QGuiApplication::primaryScreen();
    const QPoint topLeft = screens.size() > 1 && primary && primary->geometry() != desktop
                               ? desktop.topLeft()
                               : QPoint(0, 0);
    return QRect(topLeft, desktop.size());
}

bool RegionSelect::fitsDesktop() const
{
    return !perOutput && geometry() == spanningGeometry();
}

void RegionSelect::freezeDesktop(bool captureCursor, int newStep)
{
    // Everything a use of the overlay may have changed starts afresh here, the first use
    // included.
    step = newStep;
    minSelectionSize = step == 8 ? QSize(step * 10, step * 10) : QSize(-1, -1);
    selection = QRect();
    currentPoint = QPoint();
    startPoint = QPoint();
    endPoint = QPoint(-1, -1);
    windowPick = false;
    dragging = false;
    keyboardHeld = false;
    pointer = QPoint();
    pointerInside = false;
    windowFrames.clear();
    framesRead = false;
    framesDue = false;
    hoveredPick = QRect();
    keyboardTaken = false;
    testDragDue = false;
    setResult(0);

    // Only the grab stands between the request and the overlay on screen: the dimming and the
    // hint are painted over the clean picture as it is shown, and the window frames a
    // double-click outline needs are read once it is up (readWindowFrames).
    desktopPixmapClean = grabFullScreen(captureCursor);
    refused = lastGrabRefused();
    if (desktopPixmapClean.isNull()) {
        qDebug() << "desktopPixmapBkg is null";
    }
    QVector<PictureLayout::Screen> outputs;
    for (QScreen *screen : QGuiApplication::screens())
        outputs.append({screen->geometry(), screen->devicePixelRatio()});
    frozenLayout = PictureLayout(outputs, desktopPixmapClean.size());
    // Drawn at its own ratio the frozen picture lines up with the logical screens, and stays
    // sharp on scaled ones.
    desktopPixmapClean.setDevicePixelRatio(frozenLayout.scale());
}

void RegionSelect::letGoOfDesktop()
{
    desktopPixmapClean = QPixmap();
    frozenLayout = PictureLayout(QVector<PictureLayout::Screen>(), QSize());
    windowFrames.clear();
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
    paintOverlay(painter, QRect(paneOrigin, size()));
    if (!framesRead && !framesDue) {
        // After the first paint, so that the overlay is not kept off the screen for them.
        framesDue = true;
        QTimer::singleShot(0, this, &RegionSelect::readWindowFrames);
    }
}

void RegionSelect::readWindowFrames()
{
    // The overlay bypasses the window manager and is not among the managed windows; it is left
    // out all the same in case the list comes from the window tree.
    windowFrames = WindowLocator::visibleFrames(winId());
    framesRead = true;
    // The pointer may already rest on a window that a double-click would take.
    if (pointerInside) {
        trackPointer(pointer);
    }
}

void RegionSelect::paintBackdrop(QPainter &painter, const QRect &area)
{
    if (desktopPixmapClean.isNull()) {
        painter.fillRect(area, palette().window());
        return;
    }
    const QRect frozen(QPoint(0, 0), desktopPixmapClean.size() / frozenLayout.scale());
    if (!frozen.contains(area)) {
        painter.fillRect(area, palette().window());
    }
    painter.drawPixmap(0, 0, desktopPixmapClean);
    // Dimmed by a translucent fill over the picture, with the painter's default pen along its
    // edge, as if the picture itself had been painted over once.
    painter.setPen(QPen());
    painter.setBrush(dimColour);
    painter.drawRect(QRect(QPoint(0, 0), desktopPixmapClean.size()));
    paintHintPanel(painter);
}

void RegionSelect::paintOverlay(QPainter &painter, const QRect &area)
{
    const QRect shownPick = hoveredPick.intersected(QRect(QPoint(0, 0), size()));
    // What shows undimmed is drawn from the clean picture alone: the dimmed backdrop is kept
    // out of it rather than painted over.
    QRegion backdrop(area);
    if (!shownPick.isEmpty()) {
        backdrop -= shownPick;
    }
    if (!selection.isEmpty()) {
        backdrop -= selection;
    }
    if (!backdrop.isEmpty()) {
        painter.save();
        if (backdrop != QRegion(area)) {
            painter.setClipRegion(backdrop);
        }
        paintBackdrop(painter, area);
        painter.restore();
    }
    if (!hoveredPick.isNull()) {
        painter.drawPixmap(shownPick, desktopPixmapClean,
                           frozenLayout.toPicture(shownPick.translated(origin)));
        // Drawn inside the picked rectangle, so that it shows on a window that fills a monitor.
        painter.setPen(QPen(pickColour, 3, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(hoveredPick.adjusted(1, 1, -2, -2));
    }
    if (!selection.isEmpty()) {
        painter.drawPixmap(selection, desktopPixmapClean,
                           frozenLayout.toPicture(selection.translated(origin)));
        painter.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(selection);
    }
    if (pointerInside && !windowPick) {
        paintMagnifier(painter);
    }
    // Last, so that nothing covers it.
    if (!selection.isEmpty()) {
        paintSizeLabel(painter);
    }
}

QString RegionSelect::sizeLabelText() const
{
    return tr("%1 x %2 pixels ").arg(selection.width()).arg(selection.height()).trimmed();
}

QRect RegionSelect::sizeLabelRect() const
{
    if (selection.isEmpty()) {
        return QRect();
    }
    const QSize size(fontMetrics().horizontalAdvance(sizeLabelText()) + 12,
                     fontMetrics().height() + 6);
    return OverlayPlacement::sizeLabel(selection, size, screenAt(selection.bottomRight()));
}

void RegionSelect::paintSizeLabel(QPainter &painter)
{
    const QRect box = sizeLabelRect();
    painter.fillRect(box, labelColour);
    painter.setPen(Qt::white);
    painter.drawText(box, Qt::AlignCenter, sizeLabelText());
}

QRect RegionSelect::magnifierRect() const
{
    const int captionHeight = fontMetrics().height() + 6;
    return OverlayPlacement::magnifier(pointer,
                                       QSize(magnifierSpan + 2, magnifierSpan + 2 + captionHeight),
                                       screenAt(pointer), sizeLabelRect());
}

void RegionSelect::paintMagnifier(QPainter &painter)
{
    const QRect box = magnifierRect();
    painter.fillRect(box, magnifierColour);
    const QRect zoomed(box.topLeft() + QPoint(1, 1), QSize(magnifierSpan, magnifierSpan));
    // The pixels around the pointer, black beyond the desktop's edge, scaled without smoothing
    // so that each pixel stays a sharp square.
    const QRect source(pointer - QPoint(magnifierReach, magnifierReach),
                       QSize(2 * magnifierReach + 1, 2 * magnifierReach + 1));
    QImage pixels(source.size(), QImage::Format_RGB32);
    pixels.fill(Qt::black);
    {
        QPainter copy(&pixels);
        copy.drawPixmap(QPoint(0, 0), desktopPixmapClean, source);
    }
    painter.drawImage(zoomed, pixels);
    // The pixel under the pointer, framed in black and white to show on any colour.
    const QRect centre(zoomed.topLeft() + QPoint(magnifierReach, magnifierReach) * magnifierZoom,
                       QSize(magnifierZoom, magnifierZoom));
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::black, 1));
    painter.drawRect(centre.adjusted(-1, -1, 0, 0));
    painter.setPen(QPen(Qt::white, 1));
    painter.drawRect(centre.adjusted(-2, -2, 1, 1));
    const QPoint screenPoint = pointer + origin;
    const QRect caption(QPoint(box.left(), zoomed.bottom() + 1), box.bottomRight());
    painter.setPen(Qt::white);
    painter.drawText(caption, Qt::AlignCenter,
                     QStringLiteral("%1, %2").arg(screenPoint.x()).arg(screenPoint.y()));
}

QRect RegionSelect::screenAt(const QPoint &overlayPoint) const
{
    QRect nearest;
    int nearestDistance = -1;
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (QScreen *screen : screens) {
        const QRect area = screen->geometry().translated(-origin);
        if (area.contains(overlayPoint)) {
            return area;
        }
        const QPoint away =
            overlayPoint - QPoint(qBound(area.left(), overlayPoint.x(), area.right()),
                                  qBound(area.top(), overlayPoint.y(), area.bottom()));
        const int distance = away.manhattanLength();
        if (nearestDistance < 0 || distance < nearestDistance) {
            nearest = area;
            nearestDistance = distance;
        }
    }
    return nearest.isNull() ? QRect(QPoint(0, 0), desktopGeometry().size()) : nearest;
}

void RegionSelect::repaintPart(const QRect &overlayRect)
{
    if (overlayRect.isNull()) {
        return;
    }
    // A little more, for the outline pens drawn across the rectangle's edges.
    const QRect part = overlayRect.adjusted(-3, -3, 3, 3);
    update(part.translated(-paneOrigin));
    for (RegionSelectPane *pane : panes)
        pane->update(part.translated(-pane->origin));
}

void RegionSelect::trackPointer(const QPoint &overlayPoint)
{
    const QRect magnifierBefore = pointerInside ? magnifierRect() : QRect();
    const QRect pickBefore = hoveredPick;
    pointer = overlayPoint;
    pointerInside = true;
    hoveredPick =
        dragging || windowPick || !selection.isEmpty()
            ? QRect()
            : WindowPickRect::under(windowFrames, pointer, origin, step, minSelectionSize);
    repaintPart(magnifierBefore);
    repaintPart(magnifierRect());
    if (hoveredPick != pickBefore) {
        repaintPart(pickBefore);
        repaintPart(hoveredPick);
    }
}

void RegionSelect::pointerLeft()
{
    if (!pointerInside) {
        return;
    }
    const QRect magnifierBefore = magnifierRect();
    pointerInside = false;
    repaintPart(magnifierBefore);
}

void RegionSelect::leaveEvent(QEvent *event)
{
    QDialog::leaveEvent(event);
    pointerLeft();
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
    keyboardHeld = false;
    hoveredPick = QRect();
    startPoint = toOverlay(event->pos());
    endPoint = startPoint;
    selection = spanning(startPoint, startPoint);
    repaintAll();
}

void RegionSelect::mouseMoveEvent(QMouseEvent *event)
{
    trackPointer(toOverlay(event->pos()));
    if (!dragging || keyboardHeld) {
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
    if (!windowPick && !keyboardHeld && hasSelection(selection)) {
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
        if (SelectionNudge::isNudgeKey(event->key())) {
            nudge(event->key(), event->modifiers());
        }
        break;
    }
}

void RegionSelect::nudge(int key, Qt::KeyboardModifiers modifiers)
{
    if (windowPick) {
        return;
    }
    if (!hasSelection(selection)) {
        // Nothing to move yet: the pointer moves instead, to start a drag on an exact pixel.
        const int distance = modifiers.testFlag(Qt::ControlModifier) ? 10 : 1;
        const QPoint by(key == Qt::Key_Right  ? distance
                        : key == Qt::Key_Left ? -distance
                                              : 0,
                        key == Qt::Key_Down ? distance
                        : key == Qt::Key_Up ? -distance
                                            : 0);
        QCursor::setPos(QCursor::pos() + by);
        return;
    }
    const QRect bounds(QPoint(0, 0), desktopGeometry().size());
    selection = SelectionNudge::apply(selection, key, modifiers, step, bounds);
    startPoint = selection.topLeft();
    endPoint = selection.bottomRight() + QPoint(1, 1);
    keyboardHeld = true;
    hoveredPick = QRect();
    repaintAll();
}

void RegionSelect::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A kept overlay's window still holds the picture of its last use: it is painted afresh
    // before anything of it reaches the screen.
    update();
    for (RegionSelectPane *pane : panes)
        pane->show();
    raise();
    activateWindow();
    // Taking the keyboard only works once the window is viewable; try now and again on the
    // first paint.
    keyboardTaken = false;
    grabKeyboard();
    const QPoint at = QCursor::pos() - origin;
    if (QRect(QPoint(0, 0), desktopGeometry().size()).contains(at)) {
        trackPointer(at);
    }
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
    selection = WindowPickRect::fromFrame(frame, origin, step, minSelectionSize);
    startPoint = selection.topLeft();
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
