// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScreenFrameSource.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QWidget>

namespace {

// Every pixel a different colour, so a frame shifted by one pixel cannot pass for right.
QRgb patternAt(int x, int y, int shift)
{
    // For example, (10, 10) with shift 0 gives red 70, green 50, blue 140; shift 40 changes only
    // red, to 110.
    return qRgb((x * 7 + shift) % 256, (y * 5) % 256, (x * 3 + y * 11) % 256);
}

class PatternWindow : public QWidget
{
public:
    PatternWindow()
    {
        // Without a frame or a window manager the window stays exactly where setGeometry puts it,
        // and the expected pixels are computed from that place.
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                       Qt::WindowStaysOnTopHint);
        // paintEvent covers the whole window, so Qt need not clear the background first.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    int shift = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QImage image(size(), QImage::Format_RGB32);
        for (int y = 0; y < height(); ++y) {
            // Format_RGB32 stores each pixel in 32 bits, which is what allows the cast to QRgb.
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < width(); ++x)
                line[x] = patternAt(x, y, shift);
        }
        QPainter(this).drawImage(0, 0, image);
    }
};

// The frame's pixel at (x, y), opaque: the server leaves the padding byte undefined.
QRgb pixel(const ScreenFrameSource &source, int x, int y)
{
    // Rows are found by the source's own stride, which need not equal the width times four.
    const auto *line =
        reinterpret_cast<const QRgb *>(source.constBits() + y * source.bytesPerLine());
    return line[x] | 0xff000000u;
}

} // namespace

class tst_ScreenFrameSource : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void framesShowTheScreen_data();
    void framesShowTheScreen();
    void offScreenPartsAreBlack_data();
    void offScreenPartsAreBlack();

private:
    void showPattern(int shift);
    PatternWindow window;
};

void tst_ScreenFrameSource::initTestCase()
{
    // A skip in initTestCase skips the other tests of the class as well.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs an X server");
    window.setGeometry(100, 80, 320, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
}

void tst_ScreenFrameSource::showPattern(int shift)
{
    window.shift = shift;
    // repaint() paints at once where update() would only queue it. The sync and the short wait
    // then give the X server time to show the pattern before a grab.
    window.repaint();
    QGuiApplication::sync();
    QTest::qWait(50);
}

void tst_ScreenFrameSource::framesShowTheScreen_data()
{
    QTest::addColumn<bool>("sharedMemory");
    QTest::newRow("shared memory") << true;
    QTest::newRow("replies over the connection") << false;
}

void tst_ScreenFrameSource::framesShowTheScreen()
{
    QFETCH(bool, sharedMemory);
    // Lies 10 pixels inside the window, which starts at (100, 80), so frame pixel (0, 0) is window
    // pixel (10, 10). That is the +10 in the comparison below.
    const QRect rect(110, 90, 300, 180);
    ScreenFrameSource source(rect, sharedMemory);
    QVERIFY(source.isValid());
    // Xvfb offers MIT-SHM and shares this machine's memory.
    QCOMPARE(source.usesSharedMemory(), sharedMemory);

    // The second pattern differs in red everywhere, so a grab that left the first frame in the
    // buffer would fail.
    for (int shift : {0, 40}) {
        showPattern(shift);
        const uchar *before = source.constBits();
        QVERIFY(source.grab());
        // One buffer serves every frame.
        QCOMPARE(source.constBits(), before);
        for (int y = 0; y < rect.height(); y += 7) {
            for (int x = 0; x < rect.width(); x += 3) {
                if (pixel(source, x, y) != patternAt(x + 10, y + 10, shift))
                    QFAIL(qPrintable(QString("pixel %1,%2 differs").arg(x).arg(y)));
            }
        }
    }
}

void tst_ScreenFrameSource::offScreenPartsAreBlack_data()
{
    framesShowTheScreen_data();
}

void tst_ScreenFrameSource::offScreenPartsAreBlack()
{
    QFETCH(bool, sharedMemory);
    showPattern(0);
    const QSize screen = QGuiApplication::primaryScreen()->virtualSize();
    // The window's corner sits 100 pixels from the screen's far corner and the grabbed area starts
    // 60 from it, so frame pixel (0, 0) is window pixel (40, 40).
    window.move(screen.width() - 100, screen.height() - 100);
    QTest::qWait(100);
    showPattern(0);

    // Half of it beyond the right and bottom edges.
    const QRect rect(screen.width() - 60, screen.height() - 60, 120, 120);
    ScreenFrameSource source(rect, sharedMemory);
    QVERIFY(source.isValid());
    QVERIFY(source.grab());
    for (int y = 0; y < 120; ++y) {
        for (int x = 0; x < 120; ++x) {
            // Only the first 60 columns and rows are on the screen. The other three quarters of
            // the frame must be filled with black, not left as they were.
            const bool onScreen = x < 60 && y < 60;
            const QRgb expected = onScreen ? patternAt(x + 40, y + 40, 0) : qRgb(0, 0, 0);
            if (pixel(source, x, y) != expected)
                QFAIL(qPrintable(QString("pixel %1,%2 differs").arg(x).arg(y)));
        }
    }
    // The window is shared by the tests, and framesShowTheScreen relies on this position.
    window.move(100, 80);
}

QTEST_MAIN(tst_ScreenFrameSource)
#include "tst_screenframesource.moc"
