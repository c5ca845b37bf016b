// SPDX-License-Identifier: GPL-3.0-or-later
#include "PictureLayout.h"

#include <QtTest>

using Screens = QVector<PictureLayout::Screen>;
// QTest::addColumn() and QFETCH carry values by metatype, which a vector of a custom struct needs
// declared.
Q_DECLARE_METATYPE(Screens)

class TestPictureLayout : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives screens as logical rectangles with a scale, the picture's size in pixels, a
    // logical rectangle, and where toPicture() must put it.
    void mapping_data()
    {
        QTest::addColumn<Screens>("screens");
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QRect>("logical");
        QTest::addColumn<QRect>("expected");

        const Screens one{{QRect(0, 0, 1920, 1080), 1.0}};
        QTest::newRow("one screen, null rectangle is all of it")
            << one << QSize(1920, 1080) << QRect() << QRect(0, 0, 1920, 1080);
        QTest::newRow("one screen, a window")
            << one << QSize(1920, 1080) << QRect(100, 50, 300, 200) << QRect(100, 50, 300, 200);

        const Screens two{{QRect(0, 0, 1920, 1080), 1.0}, {QRect(1920, 0, 1280, 1024), 1.0}};
        QTest::newRow("second output to the right")
            << two << QSize(3200, 1080) << QRect(1920, 0, 1280, 1024) << QRect(1920, 0, 1280, 1024);
        QTest::newRow("region across both outputs")
            << two << QSize(3200, 1080) << QRect(1800, 10, 300, 40) << QRect(1800, 10, 300, 40);

        // The layout starts at x = -1280 and the picture at 0, so logical x = 0 lies at picture
        // column 1280.
        const Screens left{{QRect(0, 0, 1920, 1080), 1.0}, {QRect(-1280, 0, 1280, 1024), 1.0}};
        QTest::newRow("output left of the primary: picture starts at the layout's corner")
            << left << QSize(3200, 1080) << QRect(0, 0, 1920, 1080) << QRect(1280, 0, 1920, 1080);

        const Screens hidpi{{QRect(0, 0, 1280, 720), 2.0}};
        QTest::newRow("scale 2: device pixels")
            << hidpi << QSize(2560, 1440) << QRect(10, 20, 100, 50) << QRect(20, 40, 200, 100);

        // The picture is (1280 + 1920) * 2 = 6400 wide. The scale 1 output is enlarged too: it
        // starts at 1280 * 2 = 2560 and takes 3840 x 2160.
        const Screens mixed{{QRect(0, 0, 1280, 720), 2.0}, {QRect(1280, 0, 1920, 1080), 1.0}};
        QTest::newRow("mixed scales: all at the largest")
            << mixed << QSize(6400, 2160) << QRect(1280, 0, 1920, 1080)
            << QRect(2560, 0, 3840, 2160);

        // The screen claims scale 1, but the picture has 2880 / 1920 = 1.5 pixels per logical one.
        // The picture's real size wins: 100 becomes 150 and 200 becomes 300.
        QTest::newRow("picture of another scale than the toolkit believes")
            << one << QSize(2880, 1620) << QRect(100, 100, 200, 100) << QRect(150, 150, 300, 150);
    }

    void mapping()
    {
        QFETCH(Screens, screens);
        QFETCH(QSize, picture);
        QFETCH(QRect, logical);
        QFETCH(QRect, expected);
        QCOMPARE(PictureLayout(screens, picture).toPicture(logical), expected);
    }

    // Unlike toPicture(), cut() returns a region at the scale of the outputs it touches, so the
    // same logical size can give different pixel sizes.
    void ownScale_data()
    {
        QTest::addColumn<Screens>("screens");
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QRect>("logical");
        QTest::addColumn<QSize>("expected");

        const Screens hidpi{{QRect(0, 0, 1920, 1080), 2.0}};
        QTest::newRow("scale 2: a region in device pixels")
            << hidpi << QSize(3840, 2160) << QRect(1800, 100, 120, 200) << QSize(240, 400);
        const Screens mixed{{QRect(0, 0, 1920, 1080), 2.0}, {QRect(1920, 0, 1280, 1024), 1.0}};
        QTest::newRow("mixed: the whole desktop at the larger scale")
            << mixed << QSize(6400, 2160) << QRect() << QSize(6400, 2160);
        // Columns 1800 to 2099 cross the boundary at 1920, so one scale must serve both parts: 300
        // x 200 doubled.
        QTest::newRow("mixed: a region across both outputs at the larger scale")
            << mixed << QSize(6400, 2160) << QRect(1800, 100, 300, 200) << QSize(600, 400);
        // In the picture this region takes 200 x 200 pixels, but it lies wholly on the scale 1
        // output and comes back as 100 x 100.
        QTest::newRow("mixed: a region on the scale 1 output in its own pixels")
            << mixed << QSize(6400, 2160) << QRect(2000, 100, 100, 100) << QSize(100, 100);
        QTest::newRow("mixed: a region on the scale 2 output in its own pixels")
            << mixed << QSize(6400, 2160) << QRect(100, 100, 100, 100) << QSize(200, 200);
        // 3200 pixels for 3200 logical columns is scale 1, whatever the screens claim, so nothing
        // is reduced.
        QTest::newRow("picture of another scale than the toolkit believes: that scale throughout")
            << mixed << QSize(3200, 1080) << QRect(2000, 100, 100, 100) << QSize(100, 100);
    }

    void ownScale()
    {
        QFETCH(Screens, screens);
        QFETCH(QSize, picture);
        QFETCH(QRect, logical);
        QFETCH(QSize, expected);
        // Only the size is compared here, so one colour will do; the test after this one checks
        // the contents.
        QImage whole(picture, QImage::Format_RGB32);
        whole.fill(Qt::darkGreen);
        QCOMPARE(PictureLayout(screens, picture).cut(whole, logical).size(), expected);
    }

    void outputsOfLowerScaleGetTheirOwnPixelsBack()
    {
        // A compositor's picture of a scale 2 output beside a scale 1 one: the scale 1 output
        // enlarged, each of its pixels a 2 x 2 block.
        QImage own(200, 100, QImage::Format_RGB32);
        for (int y = 0; y < own.height(); ++y)
            for (int x = 0; x < own.width(); ++x)
                own.setPixel(x, y, qRgb((x * 7) % 256, (y * 13) % 256, (x * y) % 256));
        // Logical size 300 x 100 at the larger scale makes the 600 x 200 picture; the second
        // output begins at column 100 * 2 = 200.
        const Screens mixed{{QRect(0, 0, 100, 100), 2.0}, {QRect(100, 0, 200, 100), 1.0}};
        QImage whole(600, 200, QImage::Format_RGB32);
        whole.fill(Qt::black);
        // Integer division makes the blocks: columns 200 and 201 both take column 0 of `own`, 202
        // and 203 column 1.
        for (int y = 0; y < 200; ++y)
            for (int x = 200; x < 600; ++x)
                whole.setPixel(x, y, own.pixel((x - 200) / 2, y / 2));
        // The region begins 120 - 100 = 20 columns into the second output, hence the copy from
        // (20, 10). An exact match means that neither neighbouring blocks were mixed nor the start
        // was off by a pixel.
        const QImage cut = PictureLayout(mixed, whole.size()).cut(whole, QRect(120, 10, 150, 80));
        // QImage compares unequal when formats differ, so the result is first brought to the
        // format of `own`.
        QCOMPARE(cut.convertToFormat(QImage::Format_RGB32), own.copy(20, 10, 150, 80));
    }

    void desktopIsTheUnion()
    {
        const PictureLayout layout(
            {{QRect(0, 0, 1920, 1080), 1.0}, {QRect(-800, 200, 800, 600), 1.0}}, QSize(2720, 1080));
        // From -800 to 1920 is 2720 columns. The second screen's rows, 200 to 799, lie within the
        // first's, so the height stays 1080.
        QCOMPARE(layout.desktop(), QRect(-800, 0, 2720, 1080));
        QCOMPARE(layout.scale(), 1.0);
    }
};

// Images and rectangles work without a GUI application, so no display is needed.
QTEST_GUILESS_MAIN(TestPictureLayout)
#include "tst_picturelayout.moc"
