// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowPickRect.h"

#include <QtTest>

using Frames = QVector<QRect>;
// Makes the list type known to the meta-type system, through which QTest stores and fetches column
// values.
Q_DECLARE_METATYPE(Frames)

class TestWindowPickRect : public QObject
{
    Q_OBJECT

private slots:
    void under_data()
    {
        QTest::addColumn<Frames>("frames");
        QTest::addColumn<QPoint>("origin");
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<int>("step");
        QTest::addColumn<QRect>("expected");

        // The second frame encloses the first, so a point in both, such as (150, 150), shows that
        // the earlier entry wins.
        const Frames stacked{QRect(100, 100, 300, 200), QRect(50, 50, 800, 600)};
        QTest::newRow("pointer on the top window: its frame")
            << stacked << QPoint(0, 0) << QPoint(150, 150) << 1 << QRect(100, 100, 300, 200);
        QTest::newRow("pointer only on the window below: that one's frame")
            << stacked << QPoint(0, 0) << QPoint(60, 60) << 1 << QRect(50, 50, 800, 600);
        QTest::newRow("pointer on no window: nothing")
            << stacked << QPoint(0, 0) << QPoint(10, 10) << 1 << QRect();
        QTest::newRow("no windows at all: nothing")
            << Frames() << QPoint(0, 0) << QPoint(10, 10) << 1 << QRect();
        // 300 is 37.5 steps of 8 and becomes 38; 200 is exactly 25 steps, yet 26 are expected.
        QTest::newRow("screencast: 300 x 200 rounds up to 304 x 208")
            << stacked << QPoint(0, 0) << QPoint(150, 150) << 8 << QRect(100, 100, 304, 208);
        // The corner stays at (10, 10), so the frame grows only right and down.
        QTest::newRow("screencast: a small window gives the 80 x 80 minimum")
            << Frames{QRect(10, 10, 30, 20)} << QPoint(0, 0) << QPoint(15, 15) << 8
            << QRect(10, 10, 80, 80);
        // The point is relative to origin: (100, 150) means (-1180, 150) on the desktop, inside
        // the frame. The result is shifted back: -1200 + 1280 = 80.
        QTest::newRow("monitor left of the primary: overlay coordinates")
            << Frames{QRect(-1200, 100, 300, 200)} << QPoint(-1280, 0) << QPoint(100, 150) << 1
            << QRect(80, 100, 300, 200);
    }

    void under()
    {
        QFETCH(Frames, frames);
        QFETCH(QPoint, origin);
        QFETCH(QPoint, point);
        QFETCH(int, step);
        QFETCH(QRect, expected);
        const QSize minimum = step == 8 ? QSize(80, 80) : QSize(-1, -1);
        QCOMPARE(WindowPickRect::under(frames, point, origin, step, minimum), expected);
    }
};

// Plain geometry needs no application object.
QTEST_APPLESS_MAIN(TestWindowPickRect)
#include "tst_windowpickrect.moc"
