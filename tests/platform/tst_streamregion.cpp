// SPDX-License-Identifier: GPL-3.0-or-later
// Where a region of the desktop lies in a monitor's screencast frames, and which monitor's
// stream shows it.
#include "StreamRegion.h"

#include <QtTest>

// Checks the two calculations that link a desktop region to screencast streams. sourceRect turns a
// region in layout coordinates into pixels of one monitor's frame, by taking off the monitor's
// origin and scaling by frame size over layout size. pickStream chooses the monitor that shows
// most of the region. Both work on plain rectangles, so no screencast is needed.
class TestStreamRegion : public QObject
{
    Q_OBJECT

private slots:
    void sourceRect_data()
    {
        QTest::addColumn<QRect>("region");
        QTest::addColumn<QRect>("place");
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<QRect>("expected");
        QTest::newRow("one output, frames in layout pixels")
            << QRect(200, 150, 304, 208) << QRect(0, 0, 1920, 1080) << QSize(1920, 1080)
            << QRect(200, 150, 304, 208);
        // The output starts at x 1920, so 2000 becomes 80.
        QTest::newRow("second output right of the first")
            << QRect(2000, 100, 320, 240) << QRect(1920, 0, 1280, 1024) << QSize(1280, 1024)
            << QRect(80, 100, 320, 240);
        // A frame 1920 wide for 960 layout pixels gives a factor of 2, applied to position and
        // size alike.
        QTest::newRow("output scaled by 2: twice the pixels")
            << QRect(100, 50, 400, 200) << QRect(0, 0, 960, 540) << QSize(1920, 1080)
            << QRect(200, 100, 800, 400);
        QTest::newRow("place unknown: layout pixels from the origin")
            << QRect(10, 20, 80, 80) << QRect() << QSize(1920, 1080) << QRect(10, 20, 80, 80);
        // The result is not clipped: 1800 + 200 ends at 2000, beyond the frame's 1920, so a caller
        // must expect that.
        QTest::newRow("region reaching past the output stays outside the frame")
            << QRect(1800, 1000, 200, 120) << QRect(0, 0, 1920, 1080) << QSize(1920, 1080)
            << QRect(1800, 1000, 200, 120);
        QTest::newRow("no frame yet")
            << QRect(0, 0, 80, 80) << QRect(0, 0, 1920, 1080) << QSize() << QRect();
    }

    void sourceRect()
    {
        QFETCH(QRect, region);
        QFETCH(QRect, place);
        QFETCH(QSize, frame);
        QFETCH(QRect, expected);
        QCOMPARE(StreamRegion::sourceRect(region, place, frame), expected);
    }

    void pickStream_data()
    {
        QTest::addColumn<QList<QRect>>("places");
        QTest::addColumn<QRect>("region");
        QTest::addColumn<int>("expected");
        const QList<QRect> two{QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
        // -1 is the answer only for an empty list; otherwise the result is a valid index.
        QTest::newRow("no streams") << QList<QRect>() << QRect(0, 0, 80, 80) << -1;
        QTest::newRow("inside the first") << two << QRect(100, 100, 80, 80) << 0;
        QTest::newRow("inside the second") << two << QRect(2000, 100, 80, 80) << 1;
        // The region spans x 1900 to 2100: 20 columns on the first output, 180 on the second.
        QTest::newRow("across both: the one showing more") << two << QRect(1900, 100, 200, 80) << 1;
        QTest::newRow("outside all: the first") << two << QRect(5000, 5000, 80, 80) << 0;
        // Empty places overlap nothing, so this ends like a region outside all outputs, with index
        // 0.
        QTest::newRow("places unknown: the first")
            << QList<QRect>{QRect(), QRect()} << QRect(0, 0, 80, 80) << 0;
    }

    void pickStream()
    {
        QFETCH(QList<QRect>, places);
        QFETCH(QRect, region);
        QFETCH(int, expected);
        QCOMPARE(StreamRegion::pickStream(places, region), expected);
    }
};

QTEST_MAIN(TestStreamRegion)
#include "tst_streamregion.moc"
