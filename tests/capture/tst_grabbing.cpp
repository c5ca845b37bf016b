// SPDX-License-Identifier: GPL-3.0-or-later
#include "PointerImage.h"
#include "ScreenGrab.h"
#include "UserInput.h"
#include "WindowLocator.h"

#include <QBitmap>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

namespace {

// Every pixel a different colour, so a grab shifted by one pixel cannot pass for right.
QColor patternAt(int x, int y)
{
    // 7 and 5 are odd, so red alone tells apart up to 256 columns and green alone up to 256 rows;
    // the 160 x 120 window stays within both. Pixel (1, 0) is (7, 0, 3) and pixel (0, 1) is (0, 5,
    // 11).
    return QColor((x * 7) % 256, (y * 5) % 256, (x * 3 + y * 11) % 256);
}

// Paints patternAt() in its own coordinates, so a test can work out the colour of a grabbed pixel
// from its distance to pos().
class PatternWindow : public QWidget
{
public:
    PatternWindow()
    {
        // Bypassing the window manager keeps it from moving or decorating the window: what
        // setGeometry() asks for is where the pattern lands, and pos() is its first painted pixel.
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                       Qt::WindowStaysOnTopHint);
        // Qt does not erase the background before paintEvent() with this attribute, so
        // paintEvent() has to fill the whole widget.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QImage image(size(), QImage::Format_RGB32);
        for (int y = 0; y < height(); ++y) {
            for (int x = 0; x < width(); ++x) {
                image.setPixelColor(x, y, patternAt(x, y));
            }
        }
        QPainter(this).drawImage(0, 0, image);
    }
};

class PlainWindow : public QWidget
{
public:
    // The default flags give a managed window with a frame, which the active-window test depends
    // on; tests that need an exact position pass the frameless, bypassing flags.
    explicit PlainWindow(QColor colour, Qt::WindowFlags flags = Qt::Window) : colour(colour)
    {
        setWindowFlags(flags);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), colour); }

private:
    QColor colour;
};

// Returns false if the window is not exposed within Qt's default timeout; callers wrap it in
// QVERIFY so that no pixels are compared then.
bool showAndSettle(QWidget &window)
{
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        return false;
    }
    // The server shows what the window painted only after the backing store was flushed.
    QTest::qWait(200);
    return true;
}

} // namespace

// Puts windows of known colours on the real screen, grabs them and compares single pixels. It
// therefore needs a running display, a window manager, and the xdotool and xprop programs. The
// colour checks rely on showAndSettle() having returned true before the grab.
class GrabbingTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and each data row, so windows destroyed at the
    // end of the previous one get 100 ms to leave the screen.
    void init() { QTest::qWait(100); }

    void aNullRectangleGrabsTheWholeDesktop()
    {
        const QPixmap desktop = grabScreenRect(QRect(), false);
        QCOMPARE(desktop.size(), desktopGeometry().size());
        QCOMPARE(grabFullScreen(false).size(), desktopGeometry().size());
        QCOMPARE(desktopGeometry(), QGuiApplication::primaryScreen()->virtualGeometry());
    }

    void aWindowOfKnownColoursIsGrabbedPixelExact_data()
    {
        QTest::addColumn<QRect>("area");
        QTest::newRow("exactly the window") << QRect(37, 53, 160, 120);
        // This is pixel (99, 17) of the window, which the pattern paints (181, 85, 228): 99 * 7 =
        // 693, less 512; 17 * 5 = 85; 297 + 187 = 484, less 256.
        QTest::newRow("one pixel inside the window") << QRect(37 + 99, 53 + 17, 1, 1);
        QTest::newRow("a strip across the window") << QRect(40, 100, 150, 3);
    }

    void aWindowOfKnownColoursIsGrabbedPixelExact()
    {
        QFETCH(QRect, area);
        PatternWindow window;
        window.setGeometry(37, 53, 160, 120);
        QVERIFY(showAndSettle(window));

        const QImage grabbed = grabScreenRect(area, false).toImage();
        QCOMPARE(grabbed.size(), area.size());
        for (int y = 0; y < area.height(); ++y) {
            for (int x = 0; x < area.width(); ++x) {
                // Goes from grab to screen to window coordinates. In the one-pixel row, (136, 70)
                // + (0, 0) - (37, 53) gives (99, 17).
                const QPoint inWindow = area.topLeft() + QPoint(x, y) - window.pos();
                if (grabbed.pixelColor(x, y) != patternAt(inWindow.x(), inWindow.y())) {
                    QFAIL(qPrintable(QStringLiteral("pixel %1,%2 differs").arg(x).arg(y)));
                }
            }
        }
    }

    void anEmptyRectangleGrabsNothing_data()
    {
        QTest::addColumn<QRect>("area");
        // Zero width with a height of 5 is empty but not null in Qt's terms, so it must not be
        // taken for the whole-desktop request that QRect() stands for.
        QTest::newRow("no width") << QRect(10, 10, 0, 5);
        QTest::newRow("negative size") << QRect(10, 10, -5, -5);
    }

    void anEmptyRectangleGrabsNothing()
    {
        QFETCH(QRect, area);
        // Has to be announced before the call. It also makes the message a requirement, since Qt
        // Test fails a test whose expected message never arrives.
        QTest::ignoreMessage(QtDebugMsg,
                             "QPixmap::grabWidget(QApplication::desktop()) returned a null image");
        QVERIFY(grabScreenRect(area, true).isNull());
    }

    void theOffScreenPartOfARectangleIsBlackAndTheSizeKept()
    {
        PlainWindow window(Qt::red,
                           Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        const QRect desktop = desktopGeometry();
        // QRect::right() is the last column inside, not one past it, so a 50-pixel window starting
        // at right() - 49 ends exactly on the desktop's last column.
        window.setGeometry(desktop.right() - 49, 100, 50, 50);
        QVERIFY(showAndSettle(window));

        // Twice as wide as the window and starting at the same column: columns 0 to 49 are on the
        // screen, 50 to 99 beyond it. Columns 49 and 50 below check both sides of that edge.
        const QRect area(desktop.right() - 49, 100, 100, 50);
        const QImage grabbed = grabScreenRect(area, false).toImage();
        QCOMPARE(grabbed.size(), area.size());
        QCOMPARE(grabbed.pixelColor(10, 10), QColor(Qt::red));
        QCOMPARE(grabbed.pixelColor(49, 49), QColor(Qt::red));
        QCOMPARE(grabbed.pixelColor(50, 0), QColor(Qt::black));
        QCOMPARE(grabbed.pixelColor(99, 49), QColor(Qt::black));
    }

    void thePointerHotspotLandsOnThePointer()
    {
        // A pointer picture whose hotspot pixel and top-left pixel are told apart by colour.
        QImage picture(32, 32, QImage::Format_ARGB32);
        // A new QImage has undefined contents, so it is cleared before the two marker pixels are
        // set.
        picture.fill(Qt::transparent);
        const QPoint hotspot(10, 12);
        picture.setPixelColor(hotspot, Qt::magenta);
        picture.setPixelColor(0, 0, Qt::cyan);
        PlainWindow window(Qt::gray,
                           Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        window.setCursor(QCursor(QPixmap::fromImage(picture), hotspot.x(), hotspot.y()));
        window.setGeometry(400, 300, 200, 200);
        QVERIFY(showAndSettle(window));

        const QPoint pointer(500, 400);
        QVERIFY(UserInput::moveTo(pointer.x(), pointer.y()));
        // The server takes up the new pointer picture some time after the move, so this polls
        // before anything is grabbed.
        QTRY_COMPARE(PointerImage::current().hotspot(), hotspot);
        QCOMPARE(PointerImage::current().position(), pointer);

        // The pointer falls on (50, 50) of this area and the picture's top-left pixel on (50 - 10,
        // 50 - 12) = (40, 38).
        const QRect area(450, 350, 100, 100);
        const QImage withPointer = grabScreenRect(area, true).toImage();
        QCOMPARE(withPointer.pixelColor(pointer - area.topLeft()), QColor(Qt::magenta));
        QCOMPARE(withPointer.pixelColor(pointer - hotspot - area.topLeft()), QColor(Qt::cyan));

        const QImage withoutPointer = grabScreenRect(area, false).toImage();
        QCOMPARE(withoutPointer.pixelColor(pointer - area.topLeft()), QColor(Qt::gray));
        QCOMPARE(withoutPointer.pixelColor(pointer - hotspot - area.topLeft()), QColor(Qt::gray));

        // The same pointer drawn into a grab of the whole desktop sits at the same place.
        const QImage desktop = grabFullScreen(true).toImage();
        QCOMPARE(desktop.pixelColor(pointer - desktopGeometry().topLeft()), QColor(Qt::magenta));
        window.unsetCursor();
    }

    void theActiveWindowGrabHasTheWindowFrameSize()
    {
        PlainWindow window(QColor(20, 140, 60));
        window.setWindowTitle(QStringLiteral("Active window grab"));
        window.setGeometry(300, 200, 320, 180);
        QVERIFY(showAndSettle(window));
        window.activateWindow();
        // xdotool asks the window manager, independently of the code under test.
        QTRY_COMPARE(UserInput::xdotoolOutput({"getactivewindow"}).toULongLong(),
                     static_cast<qulonglong>(window.winId()));
        // The frame size is known only once the window manager has decorated the window; until
        // then both sizes are equal and the comparison below would prove nothing.
        QTRY_VERIFY(window.frameGeometry().size() != window.size());
        QTest::qWait(200);

        const QRect frame = window.frameGeometry();
        const QImage grabbed = grabActiveWindow(false).toImage();
        QCOMPARE(grabbed.size(), frame.size());
        const QPoint clientInFrame = window.geometry().topLeft() - frame.topLeft();
        QCOMPARE(grabbed.pixelColor(clientInFrame), QColor(20, 140, 60));
        // (319, 179) is the last pixel of the 320 x 180 client area, so both opposite corners are
        // checked.
        QCOMPARE(grabbed.pixelColor(clientInFrame + QPoint(319, 179)), QColor(20, 140, 60));
        QCOMPARE(WindowLocator::title(window.winId()), QStringLiteral("Active window grab"));
    }

    void withoutAnActiveWindowTheWholeDesktopIsGrabbed()
    {
        // As under a window manager that names no active window until something gets focus.
        QCOMPARE(
            QProcess::execute(QStringLiteral("xprop"), {"-root", "-remove", "_NET_ACTIVE_WINDOW"}),
            0);
        // Polled, because the property is removed by another process.
        QTRY_COMPARE(WindowLocator::activeWindow(), WId(0));
        QCOMPARE(grabActiveWindow(false).size(), desktopGeometry().size());
    }

    void roundUpToStep8_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("minimum");
        QTest::addColumn<int>("expected");
        // The result is the next multiple of 8 strictly above the value, then raised to the
        // minimum if it is lower: 80 gives 88, not 80.
        QTest::newRow("a multiple of 8 goes to the next one") << 80 << 80 << 88;
        QTest::newRow("one above a multiple goes up") << 81 << 80 << 88;
        QTest::newRow("one below a multiple goes up") << 87 << 80 << 88;
        QTest::newRow("small values give the minimum") << 3 << 80 << 80;
        QTest::newRow("zero gives the minimum") << 0 << 80 << 80;
        QTest::newRow("negative values give the minimum") << -200 << 80 << 80;
        // 125 * 8 = 1000 lies below 1001, so the answer is 126 * 8 = 1008.
        QTest::newRow("a wide drag") << 1001 << 80 << 1008;
        QTest::newRow("without a minimum 0 gives 8") << 0 << 0 << 8;
    }

    void roundUpToStep8()
    {
        QFETCH(int, value);
        QFETCH(int, minimum);
        QFETCH(int, expected);
        // The leading :: is needed because this slot has the same name and would hide the function
        // under test.
        QCOMPARE(::roundUpToStep8(value, minimum), expected);
    }

    void pauseWaitsWithoutRunningEvents()
    {
        QTimer timer;
        timer.setSingleShot(true);
        QSignalSpy fired(&timer, &QTimer::timeout);
        // A zero timeout is due at the first pass of the event loop, so a count of 0 after the
        // pause shows that no events were processed during it.
        timer.start(0);
        QElapsedTimer clock;
        clock.start();
        pauseMs(120);
        QVERIFY(clock.elapsed() >= 120);
        QCOMPARE(fired.count(), 0);
    }

    void theFallbackPointerPictureIsThere()
    {
        const QImage arrow(QStringLiteral(":/res/cursor.png"));
        QVERIFY(!arrow.isNull());
        QVERIFY(arrow.hasAlphaChannel());
        // A transparent corner shows that the alpha channel is really used, so the picture's
        // background does not cover the grab.
        QCOMPARE(arrow.pixelColor(0, 0).alpha(), 0);
    }
};

// Creates the application object before running the tests, which the widgets and pixmaps need.
QTEST_MAIN(GrabbingTest)
#include "tst_grabbing.moc"
