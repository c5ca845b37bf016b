// SPDX-License-Identifier: GPL-3.0-or-later
#include "BlackPicture.h"

#include <QtTest>

// Checks which images BlackPicture calls all black and what its refusal text says. decision_data()
// builds a table of images with the expected answer, and Qt Test runs decision() once per row; the
// text is checked on its own.
class TestBlackPicture : public QObject
{
    Q_OBJECT

private slots:
    void decision_data()
    {
        QTest::addColumn<QImage>("image");
        QTest::addColumn<bool>("black");

        QImage black(1920, 1080, QImage::Format_RGB32);
        black.fill(Qt::black);
        QTest::newRow("black full-HD screen as XWayland gives it") << black << true;

        QImage oneDot = black;
        // The very last pixel, with blue at 1 of 255: sampling only some pixels or tolerating
        // nearly black ones would miss it.
        oneDot.setPixel(1919, 1079, qRgb(0, 0, 1));
        QTest::newRow("one nearly black pixel in the last corner") << oneDot << false;

        QImage dark = black;
        dark.fill(qRgb(12, 12, 12));
        QTest::newRow("a dark grey screen is a picture") << dark << false;

        QImage transparentBlack(64, 64, QImage::Format_ARGB32);
        // The raw pixel is 0x00000000, while opaque black is 0xff000000, so the alpha byte must
        // not take part in the comparison.
        transparentBlack.fill(qRgba(0, 0, 0, 0));
        QTest::newRow("black with zero alpha counts as black") << transparentBlack << true;

        QImage indexed(32, 32, QImage::Format_Indexed8);
        indexed.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
        indexed.fill(0);
        QTest::newRow("other pixel formats are read the same") << indexed << true;
        QImage indexedWhite = indexed;
        // In an indexed image this sets a colour table index, and entry 1 is white.
        indexedWhite.setPixel(3, 3, 1);
        QTest::newRow("other pixel format with a white pixel") << indexedWhite << false;

        QImage onePixel(1, 1, QImage::Format_RGB32);
        onePixel.fill(Qt::black);
        QTest::newRow("a single black pixel") << onePixel << true;

        // A null image has no pixel that is not black, so a bare search for one would wrongly
        // answer true.
        QTest::newRow("no image is not a black picture") << QImage() << false;
    }

    void decision()
    {
        QFETCH(QImage, image);
        QFETCH(bool, black);
        QCOMPARE(BlackPicture::isAllBlack(image), black);
    }

    void refusalSaysNothingWasUploaded()
    {
        const QString x11 = BlackPicture::refusalText(false);
        const QString wayland = BlackPicture::refusalText(true);
        QVERIFY(x11.contains(QLatin1String("all black")));
        QVERIFY(x11.contains(QLatin1String("nothing was captured or uploaded")));
        // The Wayland text begins with the whole X11 text, so the two checks above hold for it
        // too.
        QVERIFY(wayland.startsWith(x11));
        QVERIFY(wayland.contains(QLatin1String("portal")));
    }
};

QTEST_GUILESS_MAIN(TestBlackPicture)
#include "tst_blackpicture.moc"
