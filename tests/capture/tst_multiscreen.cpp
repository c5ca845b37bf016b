// SPDX-License-Identifier: GPL-3.0-or-later
#include "RegionSelect.h"
#include "ScreenGrab.h"
#include "UserInput.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// Two monitors side by side, 800 x 600 on the left and 640 x 480 on the right, as one desktop of
// 1440 x 600. The test runs on an X server of its own (Xephyr with Xinerama, inside the test
// display; RandR off, as on classic Xinerama set-ups, so that monitors are known through
// Xinerama alone), started before the application connects to it.

namespace {

// A single-coloured rectangle at a fixed place, used as a landmark whose colour tells which
// monitor a grabbed pixel came from.
class PlainWindow : public QWidget
{
public:
    PlainWindow(QColor colour, const QRect &geometry) : colour(colour)
    {
        // startServer() launches no window manager, and these flags make the geometry hold without
        // one.
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setGeometry(geometry);
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), colour); }

private:
    QColor colour;
};

const QColor leftColour(220, 40, 40);
const QColor rightColour(40, 40, 220);

// What the overlay makes of `colour` outside the selection: a dark blue veil over it.
QColor dimmedLook(const QColor &colour)
{
    QImage pixel(1, 1, QImage::Format_RGB32);
    pixel.fill(colour);
    // The temporary painter is destroyed at the end of this statement, so the pixel is finished
    // before it is read. Alpha 75 keeps 180/255 of the colour: (220, 40, 40) becomes about (155,
    // 28, 43).
    QPainter(&pixel).fillRect(pixel.rect(), QColor(0, 0, 50, 75));
    return pixel.pixelColor(0, 0);
}

} // namespace

// Runs inside the QApplication that main() creates after pointing DISPLAY at the two-monitor
// server. The two windows live from initTestCase() to cleanupTestCase() and are shared by the
// tests between.
class MultiScreenTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The windows meet at the monitor boundary: this one covers columns 700 to 799, the last
        // of the left monitor, and the other 800 to 899.
        left = new PlainWindow(leftColour, QRect(700, 100, 100, 100));
        right = new PlainWindow(rightColour, QRect(800, 100, 100, 100));
        left->show();
        right->show();
        QVERIFY(QTest::qWaitForWindowExposed(left));
        QVERIFY(QTest::qWaitForWindowExposed(right));
        QTest::qWait(300);
    }

    void cleanupTestCase()
    {
        // Runs within qExec(), while the QApplication still exists; widgets must not outlive it.
        delete left;
        delete right;
    }

    void twoScreensSideBySideMakeOneDesktop()
    {
        QCOMPARE(QGuiApplication::screens().size(), 2);
        // 800 + 640 = 1440 wide and as high as the taller monitor, so the lowest 120 rows on the
        // right belong to no monitor.
        QCOMPARE(desktopGeometry(), QRect(0, 0, 1440, 600));
    }

    void theWholeDesktopIsGrabbed()
    {
        const QImage desktop = grabFullScreen(false).toImage();
        QCOMPARE(desktop.size(), QSize(1440, 600));
        QCOMPARE(desktop.pixelColor(750, 150), leftColour);
        QCOMPARE(desktop.pixelColor(850, 150), rightColour);
        QCOMPARE(grabScreenRect(QRect(), false).size(), QSize(1440, 600));

        // Columns 0 to 9 are screen columns 790 to 799 and column 10 is 800, so a shift of one
        // pixel at the boundary shows up.
        const QImage across = grabScreenRect(QRect(790, 150, 20, 1), false).toImage();
        QCOMPARE(across.pixelColor(9, 0), leftColour);
        QCOMPARE(across.pixelColor(10, 0), rightColour);
    }

    void theOverlaySpansBothScreensAndSelectsAcrossThem()
    {
        bool gaveUp = false;
        QRect overlayGeometry;
        QColor dimmedLeft;
        QColor dimmedRight;
        // Must be set up before grabSelectedRegion(), which returns only with the finished region;
        // the handler does the dragging meanwhile. The locals it captures by reference outlive
        // that call.
        UserInput::whenShown<RegionSelect>(
            [&](RegionSelect *overlay) {
                overlayGeometry = overlay->geometry();
                // Both screens show the frozen desktop dimmed.
                const QImage shown = grabScreenRect(QRect(), false).toImage();
                dimmedLeft = shown.pixelColor(750, 150);
                dimmedRight = shown.pixelColor(850, 150);
                UserInput::drag(QPoint(760, 120), QPoint(880, 180));
            },
            &gaveUp);
        const QImage region = RegionSelect::grabSelectedRegion(false).toImage();
        QVERIFY(!gaveUp);
        QCOMPARE(overlayGeometry, QRect(0, 0, 1440, 600));
        // One step of difference per channel is allowed, as blending may round differently on the
        // two paths.
        const auto near = [](const QColor &a, const QColor &b) {
            return qAbs(a.red() - b.red()) <= 1 && qAbs(a.green() - b.green()) <= 1 &&
                   qAbs(a.blue() - b.blue()) <= 1;
        };
        QVERIFY2(near(dimmedLeft, dimmedLook(leftColour)), qPrintable(dimmedLeft.name()));
        QVERIFY2(near(dimmedRight, dimmedLook(rightColour)), qPrintable(dimmedRight.name()));
        // 880 - 760 by 180 - 120. Column 39 of the region is screen column 799, still left; column
        // 40 is 800, already right.
        QCOMPARE(region.size(), QSize(120, 60));
        QCOMPARE(region.pixelColor(39, 30), leftColour);
        QCOMPARE(region.pixelColor(40, 30), rightColour);
    }

private:
    QWidget *left = nullptr;
    QWidget *right = nullptr;
};

#include "tst_multiscreen.moc"

namespace {

// Zero means no child is running. A failed fork() leaves -1 here, and the test for > 0 in
// stopServer() matters then, as kill() with -1 would signal every process it may.
pid_t server = 0;

void stopServer()
{
    if (server > 0) {
        kill(server, SIGTERM);
        // Reaps the child so that it does not stay a zombie.
        waitpid(server, nullptr, 0);
        server = 0;
    }
}

// Starts the two-monitor server and returns its display name, or an empty string.
std::string startServer()
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        return std::string();
    }
    server = fork();
    if (server == 0) {
        close(pipeFds[0]);
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, STDOUT_FILENO);
        dup2(devNull, STDERR_FILENO);
        // The write end stays open across exec, and its number goes to -displayfd, through which
        // the server reports the display it chose, ended by a newline.
        const std::string fd = std::to_string(pipeFds[1]);
        execlp("Xephyr", "Xephyr", "-displayfd", fd.c_str(), "-origin", "0,0", "-screen", "800x600",
               "-origin", "800,0", "-screen", "640x480", "+xinerama", "-extension", "RANDR",
               "-nolisten", "tcp", "-br", "-noreset", static_cast<char *>(nullptr));
        // Reached only if exec fails. _exit() skips the exit handlers and buffers copied from the
        // parent, and closes the pipe, which the parent reads as the end.
        _exit(127);
    }
    // Without this the parent would itself hold the pipe open and never see its end if the child
    // dies.
    close(pipeFds[1]);
    std::string number;
    pollfd waiting{pipeFds[0], POLLIN, 0};
    char c = 0;
    // Stops at the newline, the pipe's end, an error, or 15 seconds without a byte. Reading "5"
    // and a newline makes ":5".
    while (poll(&waiting, 1, 15000) > 0 && read(pipeFds[0], &c, 1) == 1 && c != '\n') {
        number += c;
    }
    close(pipeFds[0]);
    return number.empty() ? std::string() : ":" + number;
}

} // namespace

int main(int argc, char **argv)
{
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "tst_multiscreen needs an X display to host its own server\n");
        return 1;
    }
    const std::string display = startServer();
    if (display.empty()) {
        std::fprintf(stderr, "tst_multiscreen: Xephyr did not start\n");
        // The child may be running but too slow to have answered, so it is ended here too.
        stopServer();
        return 1;
    }
    // Has to precede the QApplication, which connects to the display when constructed.
    setenv("DISPLAY", display.c_str(), 1);
    int status = 1;
    {
        // The inner block destroys the application, and with it the connection, before
        // stopServer() takes the server away.
        QApplication app(argc, argv);
        MultiScreenTest test;
        status = QTest::qExec(&test, argc, argv);
    }
    stopServer();
    return status;
}
