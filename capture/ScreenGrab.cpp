// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScreenGrab.h"

#include "BlackPicture.h"
#include "PictureLayout.h"
#include "PointerImage.h"
#include "PortalScreenshot.h"
#include "ScreenBackend.h"
#include "ScreenSource.h"
#include "SwayIpc.h"
#include "WindowLocator.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDebug>
#include <QGuiApplication>
#include <QMutex>
#include <QPainter>
#include <QScreen>
#include <QWaitCondition>

namespace {

const char nullGrabMessage[] = "QPixmap::grabWidget(QApplication::desktop()) returned a null image";

// The portal answers within a fraction of a second; the first request may have to start it.
constexpr int portalTimeoutMs = 10000;

struct GrabState
{
    QString notice;
    bool refused = false;
    bool wantsRegion = false;
};

GrabState &grabState()
{
    static GrabState state;
    return state;
}

void setNotice(const QString &text)
{
    grabState().notice = text;
}

bool portalBackend()
{
    return ScreenBackend::current() == ScreenBackend::Kind::Portal;
}

// The part `rect` (logical coordinates, null for everything) of the portal's picture of the
// whole layout, in the pixels of the outputs it shows.
QPixmap portalGrab(const QRect &rect)
{
    QString error;
    const QImage picture = PortalScreenshot::grab(portalTimeoutMs, &error);
    if (picture.isNull()) {
        setNotice(QCoreApplication::translate("ScreenGrab",
                                              "The screen could not be read through the desktop's "
                                              "screenshot portal: %1")
                      .arg(error));
        return QPixmap();
    }
    QVector<PictureLayout::Screen> screens;
    for (QScreen *screen : QGuiApplication::screens())
        screens.append({screen->geometry(), screen->devicePixelRatio()});
    const PictureLayout layout(screens, picture.size());
    const QImage part = layout.cut(picture, rect);
    if (part.isNull())
        return QPixmap();
    return QPixmap::fromImage(part, Qt::NoOpaqueDetection);
}

// The pixmap, or a null one with the notice when it is all black.
QPixmap refuseBlack(const QPixmap &pixmap)
{
    if (pixmap.isNull() || !BlackPicture::isAllBlack(pixmap.toImage()))
        return pixmap;
    qDebug() << "refused an all-black picture of" << pixmap.size() << "from the"
             << ScreenBackend::name(ScreenBackend::current()) << "screen backend";
    grabState().refused = true;
    setNotice(BlackPicture::refusalText(ScreenBackend::isWaylandSession()));
    return QPixmap();
}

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

    if (portalBackend())
        return portalGrab(rect);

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

QString takeGrabNotice()
{
    QString notice;
    notice.swap(grabState().notice);
    return notice;
}

bool lastGrabRefused()
{
    return grabState().refused;
}

bool lastGrabWantsRegion()
{
    return grabState().wantsRegion;
}

QPixmap grabFullScreen(bool captureCursor)
{
    grabState().refused = false;
    QPixmap pixmap = grabScreenRect(desktopGeometry(), captureCursor);
    if (pixmap.isNull() && !portalBackend()) {
        const QRect desktop = desktopGeometry();
        // The toolkit's "-1 = all" would stop at the edge of the first screen; the root window
        // it reads spans them all, so the desktop's size is asked for instead.
        pixmap = toolkitGrab(desktop.x(), desktop.y(), desktop.width(), desktop.height());
    }
    if (pixmap.isNull() && !portalBackend()) {
        qDebug() << nullGrabMessage;
    }
    return refuseBlack(pixmap);
}

QPixmap grabActiveWindow(bool captureCursor)
{
    grabState().refused = false;
    grabState().wantsRegion = false;
    if (portalBackend()) {
        // A Wayland client learns nothing about other windows; the compositor may tell.
        const QRect focused = SwayIpc::focusedWindowRect();
        if (!focused.isNull())
            return refuseBlack(grabScreenRect(focused, captureCursor));
        qDebug() << "no focused window from the compositor; the user draws it";
        grabState().wantsRegion = true;
        setNotice(QCoreApplication::translate(
            "ScreenGrab", "This desktop does not tell which window is active: draw the window "
                          "as a region."));
        return QPixmap();
    }

    QPixmap pixmap;
    QRect frame = WindowLocator::frameGeometry(WindowLocator::activeWindow());
    if (!frame.isNull()) {
        pixmap = refuseBlack(grabScreenRect(frame, captureCursor));
    }
    if (pixmap.isNull() && !lastGrabRefused()) {
        // Second try one pixel wider and taller, as a window rectangle whose right and bottom
        // edges are taken as inclusive; no window at all leaves it null, meaning the desktop.
        frame = WindowLocator::frameGeometry(WindowLocator::activeWindow());
        const QRect wider = frame.isNull() ? QRect() : frame.adjusted(0, 0, 1, 1);
        pixmap = refuseBlack(grabScreenRect(wider, captureCursor));
    }
    if (pixmap.isNull() && !lastGrabRefused())
        grabState().wantsRegion = true;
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
