// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingFrame.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QtTest>
#include <functional>

// Tests the frame drawn around a recorded area, with its bar of elapsed time, mute and stop
// controls. Each test builds its own RecordingFrame, and most place it with placeAround() and show
// it before looking. Geometry and the window mask are read from the widget, while what the user
// would see is read back from grabs of the screen, which therefore needs a display. The last two
// tests follow a frame through closing, where it announces the stop and then deletes itself.
class RecordingFrameTest : public QObject
{
    Q_OBJECT

private slots:
    void placeAroundPutsTheBorderJustOutsideTheRectangle_data();
    void placeAroundPutsTheBorderJustOutsideTheRectangle();
    void maskHoldsOnlyTheBorderAndTheBar();
    void recordedAreaShowsWhatIsUnderneath();
    void borderShowsOnAnyBackground_data();
    void borderShowsOnAnyBackground();
    void elapsedTimeReadsAsMinutesAndSeconds_data();
    void elapsedTimeReadsAsMinutesAndSeconds();
    void barShowsTheTimeRecordedSoFar();
    void muteIsVisibleAndSwitchesBothWays();
    void stopButtonClosesTheFrameAndAsksToStop();
    void closingInAnyWayAsksToStop();
};

void RecordingFrameTest::placeAroundPutsTheBorderJustOutsideTheRectangle_data()
{
    QTest::addColumn<int>("border");
    QTest::addColumn<QRect>("rect");
    QTest::newRow("96 x 96 with a 1-pixel border") << 1 << QRect(200, 150, 96, 96);
    QTest::newRow("320 x 240 with a 3-pixel border") << 3 << QRect(40, 30, 320, 240);
}

void RecordingFrameTest::placeAroundPutsTheBorderJustOutsideTheRectangle()
{
    QFETCH(int, border);
    QFETCH(QRect, rect);
    RecordingFrame frame(border);
    // placeAround() takes the first and last column and row, both inside the rectangle: for 96
    // pixels from 200 that is 200 and 295.
    frame.placeAround(rect.left(), rect.top(), rect.right(), rect.bottom());
    const int k = frame.findChild<QPushButton *>("stopRecordingPushButton")->height();
    QCOMPARE(k, 20);
    // With the 1-pixel border 96 + 2 = 98 wide and 96 + 2 + 20 + 1 = 119 high; with the 3-pixel
    // one 326 and 240 + 6 + 20 + 1 = 267. The extra row separates the frame from the bar.
    QCOMPARE(frame.width(), rect.width() + 2 * border);
    QCOMPARE(frame.height(), rect.height() + 2 * border + k + 1);
    // The border lies outside, so the window starts one border width up and left: (199, 149) for
    // the first row.
    QCOMPARE(frame.pos(), rect.topLeft() - QPoint(border, border));
}

void RecordingFrameTest::maskHoldsOnlyTheBorderAndTheBar()
{
    RecordingFrame frame(1);
    // 100 to 419 and 100 to 339 are 320 x 240 pixels, so with the border the ring measures 322 x
    // 242.
    frame.placeAround(100, 100, 419, 339);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    const QRegion mask = frame.mask();
    const auto *stop = frame.findChild<QPushButton *>("stopRecordingPushButton");
    const auto *mute = frame.findChild<QPushButton *>("mutePushButton");
    const auto *elapsed = frame.findChild<QLabel *>("elapsedLabel");
    QVERIFY(stop->isVisible());
    QVERIFY(mute->isVisible());
    // findChild() gives null if no child has that name, so the pointer is tested before it is
    // used.
    QVERIFY(elapsed && elapsed->isVisible());
    QCOMPARE(stop->text(), QStringLiteral("Stop Recording"));
    QCOMPARE(mute->text(), QStringLiteral("Mute"));
    // The buttons sit at the right end of the bar below the frame, the time left of them.
    QCOMPARE(stop->geometry().right(), frame.width() - 1);
    QCOMPARE(stop->geometry().bottom(), frame.height() - 1);
    QVERIFY(mute->geometry().right() < stop->geometry().left());
    QVERIFY(elapsed->geometry().right() < mute->geometry().left());
    QVERIFY(mask.contains(stop->geometry()));
    QVERIFY(mask.contains(mute->geometry()));
    QVERIFY(mask.contains(elapsed->geometry()));

    // Last column and row of the 322 x 242 ring, in window coordinates counted from 0; `bottom` is
    // the lower border, not the bar.
    const int right = 321;
    const int bottom = 241;
    // The four corners and a point on each side, so a border missing on one side is noticed.
    for (const QPoint &p :
         {QPoint(0, 0), QPoint(right, 0), QPoint(0, bottom), QPoint(right, bottom), QPoint(160, 0),
          QPoint(0, 120), QPoint(right, 120), QPoint(160, bottom)})
        QVERIFY2(mask.contains(p), qPrintable(QStringLiteral("%1,%2").arg(p.x()).arg(p.y())));
    // Inside the border, and the bar left of the button.
    for (const QPoint &p : {QPoint(1, 1), QPoint(right - 1, bottom - 1), QPoint(160, 120),
                            QPoint(2, frame.height() - 5)})
        QVERIFY2(!mask.contains(p), qPrintable(QStringLiteral("%1,%2").arg(p.x()).arg(p.y())));
}

void RecordingFrameTest::recordedAreaShowsWhatIsUnderneath()
{
    // Bypassing the window manager keeps the red window exactly under the recorded area.
    QWidget underneath(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    underneath.setStyleSheet("background: rgb(255, 0, 0);");
    underneath.setGeometry(300, 300, 160, 120);
    underneath.show();
    QVERIFY(QTest::qWaitForWindowExposed(&underneath));
    RecordingFrame frame(1);
    frame.placeAround(300, 300, 459, 419);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    QTest::qWait(200);

    // Window id 0 means the whole screen. The grab starts one pixel up and left of the area, so
    // row and column 0 are border, (1, 1) is the first recorded pixel, and column 161 and row 121
    // are border again.
    const QImage screen =
        QGuiApplication::primaryScreen()->grabWindow(0, 299, 299, 162, 122).toImage();
    // Inside: the red window below, untouched; the border: light or dark, never red.
    QCOMPARE(screen.pixelColor(81, 61), QColor(255, 0, 0));
    QCOMPARE(screen.pixelColor(1, 1), QColor(255, 0, 0));
    for (const QPoint &p : {QPoint(0, 61), QPoint(161, 61), QPoint(81, 0), QPoint(81, 121)}) {
        const QColor c = screen.pixelColor(p);
        // Either colour is accepted, since which of the two falls on a given point depends on the
        // border's pattern.
        QVERIFY2(c == QColor(0, 0, 0) || c == QColor(255, 255, 255),
                 qPrintable(QStringLiteral("%1,%2: %3").arg(p.x()).arg(p.y()).arg(c.name())));
    }
}

void RecordingFrameTest::borderShowsOnAnyBackground_data()
{
    QTest::addColumn<QColor>("background");
    QTest::newRow("on a black screen") << QColor(0, 0, 0);
    QTest::newRow("on a white screen") << QColor(255, 255, 255);
    // The hardest case: black is 128 steps away from this grey and white 127, so both still pass
    // the threshold of 100 used below.
    QTest::newRow("on a grey screen") << QColor(128, 128, 128);
}

void RecordingFrameTest::borderShowsOnAnyBackground()
{
    QFETCH(QColor, background);
    // A managed window, so that the frame (kept on top) can lie over it.
    QWidget underneath(nullptr, Qt::FramelessWindowHint);
    underneath.setStyleSheet(QStringLiteral("background: %1;").arg(background.name()));
    underneath.setGeometry(250, 250, 400, 300);
    underneath.show();
    QVERIFY(QTest::qWaitForWindowExposed(&underneath));
    // The window manager may place the window late or elsewhere, and the comparison only means
    // something with the background behind the entire frame.
    QTRY_COMPARE(underneath.geometry(), QRect(250, 250, 400, 300));
    const int border = 3;
    RecordingFrame frame(border);
    frame.placeAround(300, 300, 499, 449);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    QTest::qWait(200);

    // The grab takes in the border: 206 x 156 pixels starting at (297, 297).
    const QImage screen =
        QGuiApplication::primaryScreen()
            ->grabWindow(0, 300 - border, 300 - border, 200 + 2 * border, 150 + 2 * border)
            .toImage();
    // Along every side, for the whole border width, some pixels differ strongly from the
    // background: the border stands out whatever lies behind it.
    auto contrasting = [&](const QColor &c) {
        return qAbs(c.lightness() - background.lightness()) >= 100;
    };
    const int w = screen.width();
    const int h = screen.height();
    // Lets one loop walk all four sides: `at` turns a position along the side and a depth, 0 being
    // the outermost row, into a pixel of the grab.
    struct Side
    {
        const char *name;
        std::function<QPoint(int along, int across)> at;
        int length;
    };
    // On the far sides the depth counts backwards from the last pixel: at the bottom, depth 0 is
    // row 155 and depth 2 row 153.
    const QVector<Side> sides = {
        {"top", [](int a, int c) { return QPoint(a, c); }, w},
        {"bottom", [h](int a, int c) { return QPoint(a, h - 1 - c); }, w},
        {"left", [](int a, int c) { return QPoint(c, a); }, h},
        {"right", [w](int a, int c) { return QPoint(w - 1 - c, a); }, h},
    };
    for (const Side &side : sides) {
        // Rows are judged one by one, so a border that is visible in only one of its three rows
        // does not pass.
        for (int across = 0; across < border; ++across) {
            int standing = 0;
            for (int along = 0; along < side.length; ++along)
                standing += contrasting(screen.pixelColor(side.at(along, across))) ? 1 : 0;
            // A quarter is enough because part of a patterned border may match the background: 51
            // of 206 pixels along the top, 39 of 156 along the left.
            QVERIFY2(standing >= side.length / 4,
                     qPrintable(QStringLiteral("%1 side, row %2: %3 of %4 stand out")
                                    .arg(side.name)
                                    .arg(across)
                                    .arg(standing)
                                    .arg(side.length)));
        }
    }
    // Just inside, the background itself: the frame covers nothing that is recorded.
    QCOMPARE(screen.pixelColor(border, border), background);
    // (202, 152) in the grab is (499, 449) on the screen, the last recorded pixel.
    QCOMPARE(screen.pixelColor(w - 1 - border, h - 1 - border), background);
}

void RecordingFrameTest::elapsedTimeReadsAsMinutesAndSeconds_data()
{
    QTest::addColumn<qint64>("milliseconds");
    QTest::addColumn<QString>("text");
    QTest::newRow("the start") << qint64(0) << "0:00";
    // Fractions are cut off, not rounded, so the display never runs ahead of the recording.
    QTest::newRow("just under a second") << qint64(999) << "0:00";
    // 65 seconds are one minute and 5, and the seconds are padded to two digits.
    QTest::newRow("a minute and five seconds") << qint64(65000) << "1:05";
    QTest::newRow("just under an hour") << qint64(3599999) << "59:59";
    // 3723 seconds are 3600 + 2 * 60 + 3. Once hours appear, the minutes are padded as well.
    QTest::newRow("past an hour") << qint64(3723000) << "1:02:03";
}

void RecordingFrameTest::elapsedTimeReadsAsMinutesAndSeconds()
{
    QFETCH(qint64, milliseconds);
    QFETCH(QString, text);
    QCOMPARE(RecordingFrame::elapsedText(milliseconds), text);
}

void RecordingFrameTest::barShowsTheTimeRecordedSoFar()
{
    RecordingFrame frame(3);
    frame.placeAround(100, 100, 419, 339);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    const auto *elapsed = frame.findChild<QLabel *>("elapsedLabel");
    QVERIFY(elapsed);
    QCOMPARE(elapsed->text(), QStringLiteral("0:00"));
    // Keeps events running while it polls, which the frame needs to update its text. The generous
    // limit only matters on a slow machine.
    QTRY_COMPARE_WITH_TIMEOUT(elapsed->text(), QStringLiteral("0:01"), 5000);
    // Checked again after the text has changed, because a label outside the mask would not be
    // seen.
    QVERIFY(frame.mask().contains(elapsed->geometry()));
}

void RecordingFrameTest::muteIsVisibleAndSwitchesBothWays()
{
    RecordingFrame frame(3);
    // The spy has to exist before the first click to record it.
    QSignalSpy mute(&frame, &RecordingFrame::mute);
    frame.placeAround(100, 100, 419, 339);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    auto *button = frame.findChild<QPushButton *>("mutePushButton");
    QVERIFY(button->isVisible());
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(mute.count(), 1);
    // First emission, first argument: true for muted, and false in the second emission below.
    QCOMPARE(mute.at(0).at(0).toBool(), true);
    QVERIFY(button->isChecked());
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(mute.count(), 2);
    QCOMPARE(mute.at(1).at(0).toBool(), false);
}

void RecordingFrameTest::stopButtonClosesTheFrameAndAsksToStop()
{
    // Allocated on the heap because the frame deletes itself once closed, which would be fatal for
    // a local object. The QPointer turns null at that moment.
    QPointer<RecordingFrame> frame = new RecordingFrame(1);
    QSignalSpy stop(frame.data(), &RecordingFrame::stopRecording);
    frame->placeAround(100, 100, 195, 195);
    frame->show();
    QVERIFY(QTest::qWaitForWindowExposed(frame.data()));
    QTest::mouseClick(frame->findChild<QPushButton *>("stopRecordingPushButton"), Qt::LeftButton);
    // Exactly one: the click and the closing that follows from it must not both announce the stop.
    QCOMPARE(stop.count(), 1);
    // Deletion is left to the event loop, so it is polled for, while the signal has already
    // arrived when the click returns.
    QTRY_VERIFY(frame.isNull());
}

void RecordingFrameTest::closingInAnyWayAsksToStop()
{
    QPointer<RecordingFrame> frame = new RecordingFrame(1);
    QSignalSpy stop(frame.data(), &RecordingFrame::stopRecording);
    frame->show();
    QVERIFY(QTest::qWaitForWindowExposed(frame.data()));
    // Closes the window without touching the button, as a window manager or a shortcut might, and
    // still expects a single stop signal.
    frame->close();
    QCOMPARE(stop.count(), 1);
    QTRY_VERIFY(frame.isNull());
}

// Provides the application object that widgets, mouse clicks and screen grabs need.
QTEST_MAIN(RecordingFrameTest)
#include "tst_recordingframe.moc"
