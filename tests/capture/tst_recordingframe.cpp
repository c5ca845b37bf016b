// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordingFrame.h"

#include <QGuiApplication>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QtTest>

class RecordingFrameTest : public QObject
{
    Q_OBJECT

private slots:
    void placeAroundPutsTheBorderJustOutsideTheRectangle_data();
    void placeAroundPutsTheBorderJustOutsideTheRectangle();
    void maskHoldsOnlyTheBorderAndTheStopButton();
    void recordedAreaShowsWhatIsUnderneath();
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
    frame.placeAround(rect.left(), rect.top(), rect.right(), rect.bottom());
    const int k = frame.findChild<QPushButton *>("stopRecordingPushButton")->height();
    QCOMPARE(k, 20);
    QCOMPARE(frame.width(), rect.width() + 2 * border);
    QCOMPARE(frame.height(), rect.height() + 2 * border + k + 1);
    QCOMPARE(frame.pos(), rect.topLeft() - QPoint(border, border));
}

void RecordingFrameTest::maskHoldsOnlyTheBorderAndTheStopButton()
{
    RecordingFrame frame(1);
    frame.placeAround(100, 100, 419, 339);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    const QRegion mask = frame.mask();
    const auto *stop = frame.findChild<QPushButton *>("stopRecordingPushButton");
    const auto *mute = frame.findChild<QPushButton *>("mutePushButton");
    QVERIFY(stop->isVisible());
    QVERIFY(!mute->isVisible());
    QCOMPARE(stop->text(), QStringLiteral("Stop Recording"));
    // The button sits at the right end of the bar below the frame.
    QCOMPARE(stop->geometry().right(), frame.width() - 1);
    QCOMPARE(stop->geometry().bottom(), frame.height() - 1);
    QVERIFY(mask.contains(stop->geometry()));

    const int right = 321;
    const int bottom = 241;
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

    const QImage screen =
        QGuiApplication::primaryScreen()->grabWindow(0, 299, 299, 162, 122).toImage();
    // Inside: the red window below, untouched; the border: black.
    QCOMPARE(screen.pixelColor(81, 61), QColor(255, 0, 0));
    QCOMPARE(screen.pixelColor(1, 1), QColor(255, 0, 0));
    QCOMPARE(screen.pixelColor(0, 61), QColor(0, 0, 0));
    QCOMPARE(screen.pixelColor(161, 61), QColor(0, 0, 0));
}

void RecordingFrameTest::stopButtonClosesTheFrameAndAsksToStop()
{
    QPointer<RecordingFrame> frame = new RecordingFrame(1);
    QSignalSpy stop(frame.data(), &RecordingFrame::stopRecording);
    frame->placeAround(100, 100, 195, 195);
    frame->show();
    QVERIFY(QTest::qWaitForWindowExposed(frame.data()));
    QTest::mouseClick(frame->findChild<QPushButton *>("stopRecordingPushButton"), Qt::LeftButton);
    QCOMPARE(stop.count(), 1);
    QTRY_VERIFY(frame.isNull());
}

void RecordingFrameTest::closingInAnyWayAsksToStop()
{
    QPointer<RecordingFrame> frame = new RecordingFrame(1);
    QSignalSpy stop(frame.data(), &RecordingFrame::stopRecording);
    frame->show();
    QVERIFY(QTest::qWaitForWindowExposed(frame.data()));
    frame->close();
    QCOMPARE(stop.count(), 1);
    QTRY_VERIFY(frame.isNull());
}

QTEST_MAIN(RecordingFrameTest)
#include "tst_recordingframe.moc"
