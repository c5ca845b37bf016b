// SPDX-License-Identifier: GPL-3.0-or-later
#include "RegionOverlayKeeper.h"
#include "RegionSelect.h"
#include "ScreenGrab.h"
#include "UserInput.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QWidget>

namespace {

// Opens the selection overlay on a live desktop, plays the user with synthetic pointer and key
// input, and checks both what the screen shows and what the overlay returns. Since exec() blocks
// until the overlay closes, a test hands its input to UserInput::whenShown beforehand, and that
// input has to end by closing the overlay. Where a test needs a known picture, it puts up a window
// of known colours and lets it settle first, so that the frozen desktop contains it. What the
// lambdas see is kept in locals and checked after exec() has returned.
class PlainWindow : public QWidget
{
public:
    PlainWindow(QColor colour, Qt::WindowFlags flags) : colour(colour)
    {
        setWindowFlags(flags);
        // paintEvent covers the whole rectangle, so Qt need not clear the background first.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), colour); }

private:
    QColor colour;
};

// A picture in which neighbouring pixels differ, so that a region copied one pixel off, scaled
// or dimmed does not compare equal.
class PatternWindow : public QWidget
{
public:
    PatternWindow()
    {
        // Bypassing the window manager keeps the window exactly where setGeometry puts it, with no
        // frame around it.
        setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QImage pattern(size(), QImage::Format_RGB32);
        for (int y = 0; y < pattern.height(); ++y) {
            for (int x = 0; x < pattern.width(); ++x) {
                // For example, the pixel at (40, 30) gets red 280 % 256 = 24, green 330 % 256 = 74
                // and blue 54 * 13 % 256 = 190. One step to the right changes red by 7 and one
                // step down changes green by 11, both modulo 256.
                pattern.setPixel(x, y, qRgb(x * 7 % 256, y * 11 % 256, (x ^ y) * 13 % 256));
            }
        }
        QPainter(this).drawImage(0, 0, pattern);
    }
};

// What the overlay makes of `colour` outside the selection: a dark blue veil over it.
QColor dimmedLook(const QColor &colour)
{
    // Blending a single pixel with QPainter gives the expected colour without a formula. White
    // comes out at about (180, 180, 195): 180/255 of it remains, and the veil adds about 15 to
    // blue.
    QImage pixel(1, 1, QImage::Format_RGB32);
    pixel.fill(colour);
    QPainter(&pixel).fillRect(pixel.rect(), QColor(0, 0, 50, 75));
    return pixel.pixelColor(0, 0);
}

// One level of difference per channel is allowed, because the blend on screen may round
// differently from the one in dimmedLook.
bool nearlyEqual(const QColor &a, const QColor &b)
{
    return qAbs(a.red() - b.red()) <= 1 && qAbs(a.green() - b.green()) <= 1 &&
           qAbs(a.blue() - b.blue()) <= 1;
}

bool showAndSettle(QWidget &window)
{
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        return false;
    }
    // Exposure does not yet mean that the painted content can be read back from the screen, so it
    // gets a little more time.
    QTest::qWait(200);
    return true;
}

// Runs an overlay with `step`, lets `actions` play the user, and returns whether it was
// accepted together with its selection.
struct Outcome
{
    bool accepted = false;
    QRect selection;
    // Filled in through the pointer given to UserInput::whenShown. Tests check it before the other
    // fields, which say nothing about the gesture if it was not played.
    bool gaveUp = false;
};

Outcome runOverlay(int step, std::function<void(RegionSelect *)> actions)
{
    Outcome outcome;
    RegionSelect overlay(false, step);
    // Has to be registered before exec(), which does not return until the actions have closed the
    // overlay. The pointer into `outcome` stays valid because `outcome` outlives that call.
    UserInput::whenShown<RegionSelect>(actions, &outcome.gaveUp);
    outcome.accepted = overlay.exec() == QDialog::Accepted;
    outcome.selection = overlay.selectedRect();
    return outcome;
}

} // namespace

// Positions are fixed screen pixels shared by xdotool and Qt, which agree at a device pixel ratio
// of 1. The windows reach as far as x = 800 and y = 600, so the screen must be at least that
// large.
class RegionSelectTest : public QObject
{
    Q_OBJECT

private slots:
    // Keeps one test's clicks from pairing with the next one's into a double-click.
    void init() { QTest::qWait(500); }

    void theOverlayShowsTheDesktopDimmedWithAHintAndTheSelectionClear()
    {
        bool covered = false;
        QColor dimmed;
        QColor selected;
        int brightHintPixels = 0;
        PlainWindow marker(Qt::white,
                           Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        marker.setGeometry(600, 500, 100, 100);
        QVERIFY(showAndSettle(marker));
        // A QVERIFY in here would return from the lambda alone and leave the overlay open, so the
        // findings go into the locals above.
        const Outcome outcome = runOverlay(1, [&](RegionSelect *overlay) {
            covered = overlay->geometry() == desktopGeometry() && overlay->isActiveWindow();
            // What the screen shows now is the overlay, read back as any other screen content.
            dimmed = grabScreenRect(QRect(650, 550, 1, 1), false).toImage().pixelColor(0, 0);
            const QRect primary = QGuiApplication::primaryScreen()->geometry();
            // The hint is looked for in the top tenth of the primary screen, by counting light
            // pixels. The desktop behind it has to be dark: white under the veil still has a
            // lightness of about 187, above the limit of 150.
            const QImage strip =
                grabScreenRect(
                    QRect(primary.topLeft(), QSize(primary.width(), primary.height() / 10)), false)
                    .toImage();
            for (int y = 0; y < strip.height(); ++y) {
                for (int x = 0; x < strip.width(); ++x) {
                    brightHintPixels += strip.pixelColor(x, y).lightness() > 150 ? 1 : 0;
                }
            }
            // The button stays down, so the overlay is still open with a selection from (620, 520)
            // to (680, 580) when the pixel at (650, 550) inside it is read.
            UserInput::xdotool(
                {"mousemove", "620", "520", "mousedown", "1", "mousemove", "680", "580"});
            QTest::qWait(300);
            selected = grabScreenRect(QRect(650, 550, 1, 1), false).toImage().pixelColor(0, 0);
            // Releasing ends the overlay, so it comes after the reading. Once the overlay is gone,
            // the bare marker would be white as well and the check would prove nothing.
            UserInput::xdotool({"mouseup", "1"});
        });
        QVERIFY(!outcome.gaveUp);
        QVERIFY(covered);
        QVERIFY2(dimmed.blue() > dimmed.red() && dimmed.red() > 100 && dimmed.red() < 255,
                 qPrintable(dimmed.name()));
        QVERIFY2(nearlyEqual(dimmed, dimmedLook(Qt::white)),
                 qPrintable(dimmed.name() + " instead of " + dimmedLook(Qt::white).name()));
        QVERIFY2(brightHintPixels > 1000, qPrintable(QString::number(brightHintPixels)));
        QCOMPARE(selected, QColor(Qt::white));
        QVERIFY(outcome.accepted);
        // The end point of the drag is exclusive: 680 - 620 = 60 pixels, not 61.
        QCOMPARE(outcome.selection, QRect(620, 520, 60, 60));
    }

    void draggingSelectsTheDraggedRectangle_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<QPoint>("from");
        QTest::addColumn<QPoint>("to");
        QTest::addColumn<QRect>("expected");
        QTest::newRow("step 1, down and right")
            << 1 << QPoint(100, 120) << QPoint(400, 320) << QRect(100, 120, 300, 200);
        QTest::newRow("step 1, up and left is normalised")
            << 1 << QPoint(400, 320) << QPoint(100, 120) << QRect(100, 120, 300, 200);
        // With step 8 neither side gets smaller than 80, however short the drag.
        QTest::newRow("step 8, 3 x 3 gives the 80 x 80 minimum")
            << 8 << QPoint(200, 200) << QPoint(203, 203) << QRect(200, 200, 80, 80);
        QTest::newRow("step 8, 81 x 100 gives 88 x 104")
            << 8 << QPoint(200, 200) << QPoint(281, 300) << QRect(200, 200, 88, 104);
        // A length that is already a multiple of the step goes on to the next one: 88 is 11 * 8,
        // and the result is 12 * 8 = 96.
        QTest::newRow("step 8, 88 x 88 gives 96 x 96")
            << 8 << QPoint(200, 200) << QPoint(288, 288) << QRect(200, 200, 96, 96);
        // With a step above 1 the pressed point stays the top left corner. Dragging to its upper
        // left gives no usable size, so the minimum applies, unlike the normalised step 1 case.
        QTest::newRow("step 8, up and left still grows right and down")
            << 8 << QPoint(500, 500) << QPoint(300, 300) << QRect(500, 500, 80, 80);
    }

    void draggingSelectsTheDraggedRectangle()
    {
        QFETCH(int, step);
        QFETCH(QPoint, from);
        QFETCH(QPoint, to);
        QFETCH(QRect, expected);
        const Outcome outcome =
            runOverlay(step, [&](RegionSelect *) { UserInput::drag(from, to); });
        QVERIFY(!outcome.gaveUp);
        QVERIFY(outcome.accepted);
        QCOMPARE(outcome.selection, expected);
    }

    void endingBeforeAnyDragGivesNothing_data()
    {
        QTest::addColumn<QStringList>("gesture");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("right click")
            << QStringList{"mousemove", "300", "300", "click", "3"} << false;
        QTest::newRow("Escape") << QStringList{"key", "Escape"} << false;
        // The accepting keys work with nothing drawn too, so an accepted overlay does not imply a
        // selection; callers have to look at the rectangle as well.
        QTest::newRow("Return") << QStringList{"key", "Return"} << true;
        QTest::newRow("keypad Enter") << QStringList{"key", "KP_Enter"} << true;
        QTest::newRow("Space") << QStringList{"key", "space"} << true;
    }

    void endingBeforeAnyDragGivesNothing()
    {
        QFETCH(QStringList, gesture);
        QFETCH(bool, accepted);
        const Outcome outcome = runOverlay(1, [&](RegionSelect *) { UserInput::xdotool(gesture); });
        QVERIFY(!outcome.gaveUp);
        QCOMPARE(outcome.accepted, accepted);
        QVERIFY(outcome.selection.isNull());
    }

    void escapeAfterADragStillCancels()
    {
        const Outcome outcome = runOverlay(1, [&](RegionSelect *) {
            // No release here: Escape has to cancel in the middle of the drag, while a selection
            // already exists.
            UserInput::xdotool(
                {"mousemove", "100", "100", "mousedown", "1", "mousemove", "200", "200"});
            UserInput::xdotool({"key", "Escape"});
        });
        // The button is still held after the overlay has closed. It is released before the checks,
        // because a failing check returns at once and would leave it pressed for the next test.
        UserInput::xdotool({"mouseup", "1"});
        QVERIFY(!outcome.gaveUp);
        QVERIFY(!outcome.accepted);
    }

    void aPlainClickLeavesTheOverlayOpen()
    {
        bool openAfterClick = false;
        const Outcome outcome = runOverlay(1, [&](RegionSelect *overlay) {
            UserInput::xdotool({"mousemove", "333", "222", "click", "1"});
            // Longer than Qt's default double-click interval, so that an overlay which closed
            // late, after waiting for a second click, would be noticed too.
            QTest::qWait(600);
            openAfterClick = overlay->isVisible();
            // Without this exec() would not return, as the click has left the overlay open.
            UserInput::xdotool({"key", "Escape"});
        });
        QVERIFY(!outcome.gaveUp);
        QVERIFY(openAfterClick);
        QVERIFY(!outcome.accepted);
    }

    void aDoubleClickPicksTheWindowUnderThePointer_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<QSize>("expectedSize");
        QTest::newRow("step 1 takes the window's frame") << 1 << QSize(300, 200);
        // The height of 200 is 25 * 8 and still becomes 208, by the same rule as for a drag of 88.
        QTest::newRow("step 8 rounds 300 x 200 up to 304 x 208") << 8 << QSize(304, 208);
    }

    void aDoubleClickPicksTheWindowUnderThePointer()
    {
        QFETCH(int, step);
        QFETCH(QSize, expectedSize);
        // A managed window without decorations, so that its frame is its own 300 x 200.
        PlainWindow target(QColor(200, 60, 30), Qt::Window | Qt::FramelessWindowHint);
        target.setGeometry(500, 300, 300, 200);
        QVERIFY(showAndSettle(target));
        // The window manager places a managed window in its own time, so the frame is polled until
        // it has arrived.
        QTRY_COMPARE(target.frameGeometry(), QRect(500, 300, 300, 200));

        const Outcome outcome = runOverlay(step, [&](RegionSelect *) {
            // The clicks are 60 ms apart, close enough to count as a double-click, in the centre
            // of the window: 500 + 150 and 300 + 100.
            UserInput::xdotool(
                {"mousemove", "650", "400", "click", "--repeat", "2", "--delay", "60", "1"});
        });
        QVERIFY(!outcome.gaveUp);
        QVERIFY(outcome.accepted);
        QCOMPARE(outcome.selection, QRect(QPoint(500, 300), expectedSize));
    }

    void theRegionScreenshotIsTheSelectedPartOfTheFrozenDesktop()
    {
        PlainWindow target(QColor(30, 90, 200),
                           Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        target.setGeometry(150, 150, 200, 100);
        QVERIFY(showAndSettle(target));
        bool gaveUp = false;
        // grabSelectedRegion opens and runs the overlay itself, so the input is queued before the
        // call, as in runOverlay.
        UserInput::whenShown<RegionSelect>(
            [](RegionSelect *) { UserInput::drag(QPoint(160, 160), QPoint(260, 210)); }, &gaveUp);
        const QImage region = RegionSelect::grabSelectedRegion(false).toImage();
        QVERIFY(!gaveUp);
        QCOMPARE(region.size(), QSize(100, 50));
        QCOMPARE(region.pixelColor(0, 0), QColor(30, 90, 200));
        // The last pixel of the region, (259, 209) on the screen. Together with the first one it
        // shows that neither corner lies outside the window, nor any of the veil in the picture.
        QCOMPARE(region.pixelColor(99, 49), QColor(30, 90, 200));
    }

    void theRegionScreenshotHasExactlyTheFrozenPixels()
    {
        PatternWindow pattern;
        pattern.setGeometry(300, 200, 240, 160);
        QVERIFY(showAndSettle(pattern));
        // Across the window's edge, so that some of the desktop around it is taken too.
        const QRect wanted(280, 230, 150, 90);
        // Taken before the overlay opens, as the reference. Both pictures are brought to the same
        // format because QImage's comparison also looks at the format.
        const QImage before =
            grabScreenRect(wanted, false).toImage().convertToFormat(QImage::Format_RGB32);
        bool gaveUp = false;
        UserInput::whenShown<RegionSelect>(
            [&](RegionSelect *) {
                // QRect::bottomRight() is the last pixel inside, here (429, 319), while a drag
                // ends one past it. Adding a pixel each way makes the drag 430 - 280 = 150 wide
                // and 320 - 230 = 90 high.
                UserInput::drag(wanted.topLeft(), wanted.bottomRight() + QPoint(1, 1));
            },
            &gaveUp);
        const QImage region =
            RegionSelect::grabSelectedRegion(false).toImage().convertToFormat(QImage::Format_RGB32);
        QVERIFY(!gaveUp);
        QCOMPARE(region.size(), wanted.size());
        QVERIFY(region == before);
    }

    void aWindowUnderTheRestingPointerIsOutlinedWithoutAMove()
    {
        // Managed, as the windows a double-click can take are those the window manager lists.
        PlainWindow target(QColor(200, 60, 30), Qt::Window | Qt::FramelessWindowHint);
        target.setGeometry(500, 300, 300, 200);
        QVERIFY(showAndSettle(target));
        QTRY_COMPARE(target.frameGeometry(), QRect(500, 300, 300, 200));
        // The pointer is over the window before the overlay opens and stays still.
        QVERIFY(UserInput::moveTo(650, 400));
        bool outlined = false;
        const Outcome outcome = runOverlay(1, [&](RegionSelect *) {
            // The outline runs just inside the window's left edge.
            outlined = QTest::qWaitFor(
                [] {
                    return grabScreenRect(QRect(501, 400, 1, 1), false)
                               .toImage()
                               .pixelColor(0, 0) == QColor(64, 160, 255);
                },
                10000);
            // Sent whether or not the outline appeared, so that a failure shows up in the check
            // below and not as a hanging exec().
            UserInput::xdotool({"key", "Escape"});
        });
        QVERIFY(!outcome.gaveUp);
        QVERIFY(outlined);
    }

    void aRegionScreenshotEndedWithReturnGivesNoImage()
    {
        bool gaveUp = false;
        UserInput::whenShown<RegionSelect>(
            [](RegionSelect *) {
                UserInput::xdotool({"key", "Return"});
            },
            &gaveUp);
        // Return accepts the overlay with nothing drawn, and an empty selection has to give a null
        // pixmap, not the whole desktop.
        QVERIFY(RegionSelect::grabSelectedRegion(false).isNull());
        QVERIFY(!gaveUp);
    }

    // The program keeps the overlay's window between uses: each use must show the desktop as it
    // is at that moment and start from nothing, whatever the last one did.
    void aKeptOverlayShowsTheDesktopAsItIsNowAndNothingOfItsLastUse()
    {
        const Qt::WindowFlags bypass =
            Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint;
        RegionOverlayKeeper keeper;
        PlainWindow white(Qt::white, bypass);
        white.setGeometry(600, 500, 100, 100);
        QVERIFY(showAndSettle(white));
        bool gaveUp = false;

        RegionSelect *first = keeper.take(false, 1);
        UserInput::whenShown<RegionSelect>(
            [](RegionSelect *) { UserInput::drag(QPoint(620, 520), QPoint(680, 580)); }, &gaveUp);
        QCOMPARE(first->exec(), int(QDialog::Accepted));
        QVERIFY(!gaveUp);
        QCOMPARE(first->selectedRect(), QRect(620, 520, 60, 60));
        keeper.giveBack(first);
        // Giving the overlay back drops its frozen picture, so the desktop is not held in memory
        // between uses.
        QVERIFY(first->cleanDesktopPixmap().isNull());

        // The desktop changes under the hidden overlay.
        const QColor red(200, 40, 40);
        // Shown later at the same place, it covers the white window, so a stale picture would show
        // white at (650, 550).
        PlainWindow redWindow(red, bypass);
        redWindow.setGeometry(600, 500, 100, 100);
        QVERIFY(showAndSettle(redWindow));
        QTest::qWait(500);

        // Another use, for a screencast this time: the same window, frozen anew.
        RegionSelect *second = keeper.take(false, 8);
        QCOMPARE(second, first);
        QVERIFY(second->selectedRect().isNull());
        // Checked before exec(): the desktop is already frozen when take() returns. The pixel is
        // addressed by its screen position, which needs a desktop starting at (0, 0).
        QCOMPARE(second->cleanDesktopPixmap().toImage().pixelColor(650, 550), red);
        QColor shown;
        UserInput::whenShown<RegionSelect>(
            [&](RegionSelect *) {
                shown = grabScreenRect(QRect(650, 550, 1, 1), false).toImage().pixelColor(0, 0);
                UserInput::drag(QPoint(50, 60), QPoint(131, 160));
            },
            &gaveUp);
        QCOMPARE(second->exec(), int(QDialog::Accepted));
        QVERIFY(!gaveUp);
        // The red (200, 40, 40) is expected at about (141, 28, 43) under the veil.
        QVERIFY2(nearlyEqual(shown, dimmedLook(red)),
                 qPrintable(shown.name() + " instead of " + dimmedLook(red).name()));
        // Rounded as a screencast's rectangle is: the step of this use, not the last one's.
        QCOMPARE(second->selectedRect(), QRect(50, 60, 88, 104));
        keeper.giveBack(second);

        // Cancelled at once: nothing of the last selection is given.
        RegionSelect *third = keeper.take(false, 1);
        QCOMPARE(third, first);
        UserInput::whenShown<RegionSelect>(
            [](RegionSelect *) {
                UserInput::xdotool({"key", "Escape"});
            },
            &gaveUp);
        QCOMPARE(third->exec(), int(QDialog::Rejected));
        QVERIFY(!gaveUp);
        QVERIFY(third->selectedRect().isNull());
        // The second use ended with a valid selection, so a leftover of it would show here as a
        // picture.
        QVERIFY(third->selectedPixmap(false).isNull());
        keeper.giveBack(third);
    }

    void theScreencastRectangleIsRoundedOrNullWhenCancelled()
    {
        bool gaveUp = false;
        UserInput::whenShown<RegionSelect>(
            [](RegionSelect *) { UserInput::drag(QPoint(50, 60), QPoint(131, 160)); }, &gaveUp);
        // The drag covers 81 x 100 pixels, which the screencast step of 8 turns into 88 x 104.
        QCOMPARE(RegionSelect::selectScreencastRect(), QRect(50, 60, 88, 104));
        QVERIFY(!gaveUp);

        // Keeps the drag above and the click below from pairing into a double-click, as init()
        // does between tests.
        QTest::qWait(500);
        UserInput::whenShown<RegionSelect>(
            [](RegionSelect *) {
                UserInput::xdotool({"mousemove", "90", "90", "click", "3"});
            },
            &gaveUp);
        QVERIFY(RegionSelect::selectScreencastRect().isNull());
        QVERIFY(!gaveUp);
    }
};

QTEST_MAIN(RegionSelectTest)
#include "tst_regionselect.moc"
