// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScreenGrab.h"

#include "PointerImage.h"
#include "RegionSelect.h"
#include "ScreenSource.h"
#include "WindowLocator.h"

#include <QCursor>
#include <QDebug>
#include <QGuiApplication>
#include <QMutex>
#include <QPainter>
#include <QScreen>
#include <QWaitCondition>

namespace {

const char nullGrabMessage[] = "QPixmap::grabWidget(QApplication::desktop()) returned a null image";

QScreen *screenFor(const QPoint &point)
{
    QScreen *screen = QGuiApplication::screenAt(point);
    return screen ? screen : QGuiApplication::primaryScreen();
}

// The toolkit's own screen grab, for when the native one cannot read the display. Its window-0
// coordinates count from the top-left corner of the screen asked.
QPixmap toolkitGrab(int x, int y, int width, int height)
{
    QScreen *screen = screenFor(QPoint(x, y));
    if (!screen) {
        return QPixmap();
    }
    const QPoint origin = screen->geometry().topLeft();
    return screen->grabWindow(0, x - origin.x(), y - origin.y(), width, height);
}

} // namespace

QRect desktopGeometry()
{
    QScreen *primary = QGuiApplication::primaryScreen();
    return primary ? primary->virtualGeometry() : QRect();
}

QPixmap grabScreenRect(const QRect &requested, bool captureCursor)
{
    const QRect rect = requested.isNull() ? desktopGeometry() : requested;
    if (rect.isEmpty()) {
        // The toolkit's grab would read a negative size as "to the screen's edge".
        qDebug() << nullGrabMessage;
        return QPixmap();
    }

    QImage image = ScreenSource::grab(rect);
    if (!image.isNull()) {
        if (captureCursor) {
            QPainter painter(&image);
            drawCursorOnto(painter, rect.x(), rect.y());
        }
        QPixmap pixmap = QPixmap::fromImage(std::move(image), Qt::NoOpaqueDetection);
        if (!pixmap.isNull()) {
            return pixmap;
        }
    }

    QPixmap pixmap = toolkitGrab(rect.x(), rect.y(), rect.width(), rect.height());
    if (captureCursor && !pixmap.isNull()) {
        // The toolkit knows no hotspot, so the picture's corner goes on the pointer.
        const QImage arrow(QStringLiteral(":/res/cursor.png"));
        QPainter painter(&pixmap);
        painter.drawImage(QCursor::pos() - rect.topLeft(), arrow);
    }
    if (pixmap.isNull()) {
        qDebug() << nullGrabMessage;
    }
    return pixmap;
}

void drawCursorOnto(QPainter &painter, int originX, int originY)
{
    const PointerImage pointer = PointerImage::current();
    if (!pointer.isValid()) {
        qDebug() << "can't get cursor info";
        return;
    }
    painter.drawImage(pointer.imageTopLeft() - QPoint(originX, originY), pointer.image());
}

QPixmap grabFullScreen(bool captureCursor)
{
    QPixmap pixmap = grabScreenRect(desktopGeometry(), captureCursor);
    if (pixmap.isNull()) {
        const QRect desktop = desktopGeometry();
        // The toolkit's "-1 = all" would stop at the edge of the first screen; the root window
        // it reads spans them all, so the desktop's size is asked for instead.
        pixmap = toolkitGrab(desktop.x(), desktop.y(), desktop.width(), desktop.height());
    }
    if (pixmap.isNull()) {
        qDebug() << nullGrabMessage;
    }
    return pixmap;
}

QPixmap grabActiveWindow(bool captureCursor)
{
    QPixmap pixmap;
    QRect frame = WindowLocator::frameGeometry(WindowLocator::activeWindow());
    if (!frame.isNull()) {
        pixmap = grabScreenRect(frame, captureCursor);
    }
    if (pixmap.isNull()) {
        // Second try one pixel wider and taller, as a window rectangle whose right and bottom
        // edges are taken as inclusive; no window at all leaves it null, meaning the desktop.
        frame = WindowLocator::frameGeometry(WindowLocator::activeWindow());
        const QRect wider = frame.isNull() ? QRect() : frame.adjusted(0, 0, 1, 1);
        pixmap = grabScreenRect(wider, captureCursor);
    }
    if (pixmap.isNull()) {
        pixmap = RegionSelect::grabSelectedRegion(false);
    }
    return pixmap;
}

void pauseMs(unsigned int ms)
{
    ScreenSource::flush();
    QMutex mutex;
    QWaitCondition never;
    mutex.lock();
    never.wait(&mutex, ms);
    mutex.unlock();
}

int roundUpToStep8(int value, int minimum)
{
    const int result = value + 8 - (value % 8);
    return result < minimum ? minimum : result;
}
