// SPDX-License-Identifier: GPL-3.0-or-later
#include "OverlayPlacement.h"

#include <QtTest>

// Checks pure rectangle arithmetic: where a size label goes relative to a selection, and where a
// magnifier goes relative to the pointer, on a given screen. Each data function supplies input and
// an exact expected rectangle, and the function of the same base name feeds them to
// OverlayPlacement and compares. Nothing is shown and the rows share no state. The numbers below
// follow from a 4-pixel margin around the label and a 24-pixel distance from the pointer.
class TestOverlayPlacement : public QObject
{
    Q_OBJECT

private slots:
    void sizeLabel_data()
    {
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QRect>("selection");
        QTest::addColumn<QRect>("expected");

        const QRect screen(0, 0, 1024, 768);
        // The selection ends before column 500 and row 400, and the label before 496 and 396: 500
        // - 4 - 120 = 376, 400 - 4 - 20 = 376.
        QTest::newRow("large selection: inside its bottom-right corner")
            << screen << QRect(100, 100, 400, 300) << QRect(376, 376, 120, 20);
        // Too small to hold the label, so it goes below: x = 350 - 120 = 230, y = 320 + 4 = 324.
        QTest::newRow("small selection: below it, right-aligned with it")
            << screen << QRect(300, 300, 50, 20) << QRect(230, 324, 120, 20);
        // Right alignment would give x = 50 - 120 = -70, so the label is pushed to the 4-pixel
        // margin.
        QTest::newRow("small selection in the top-left corner: below, moved onto the screen")
            << screen << QRect(0, 0, 50, 20) << QRect(4, 24, 120, 20);
        QTest::newRow("small selection in the top-right corner: below, inside the right edge")
            << screen << QRect(974, 0, 50, 20) << QRect(900, 24, 120, 20);
        // Below would start at 768 + 4, off the screen, so it goes above: 748 - 4 - 20 = 724.
        QTest::newRow("small selection in the bottom-left corner: above it")
            << screen << QRect(0, 748, 50, 20) << QRect(4, 724, 120, 20);
        QTest::newRow("small selection in the bottom-right corner: above it")
            << screen << QRect(974, 748, 50, 20) << QRect(900, 724, 120, 20);
        // Above and below are both off the screen, which leaves the inside: y = 768 - 4 - 20 =
        // 744. The label is wider than the selection and sticks out to its left.
        QTest::newRow("narrow selection the screen's height at its right edge: bottom-right")
            << screen << QRect(1000, 0, 24, 768) << QRect(900, 744, 120, 20);
        QTest::newRow("the whole screen: inside its bottom-right corner")
            << screen << screen << QRect(900, 744, 120, 20);
        // The selection's own bottom-right corner is off the screen. Above it, y = 700 - 24 = 676,
        // and x is held to 1024 - 4 - 120 = 900.
        QTest::newRow("selection past the screen's corner: above it, on the screen")
            << screen << QRect(900, 700, 400, 300) << QRect(900, 676, 120, 20);
        // Limits are those of the screen passed in, not of the desktop: 550 + 50 + 4 is already
        // past its 600 rows, so y = 550 - 24 = 526.
        QTest::newRow("second monitor: on that monitor, above the selection")
            << QRect(1024, 0, 800, 600) << QRect(1700, 550, 100, 50) << QRect(1680, 526, 120, 20);
        QTest::newRow("monitor left of the primary, negative coordinates: below")
            << QRect(-1280, 0, 1280, 1024) << QRect(-1280, 0, 30, 30) << QRect(-1276, 34, 120, 20);
        // No position fits a 120-pixel label on 100 pixels, so x becomes 0 and the right end is
        // cut off rather than the start.
        QTest::newRow("screen narrower than the label: the label's start stays on it")
            << QRect(0, 0, 100, 50) << QRect(10, 10, 20, 10) << QRect(0, 24, 120, 20);
    }

    void sizeLabel()
    {
        QFETCH(QRect, screen);
        QFETCH(QRect, selection);
        QFETCH(QRect, expected);
        const QRect label = OverlayPlacement::sizeLabel(selection, QSize(120, 20), screen);
        QCOMPARE(label, expected);
        // The narrow-screen row cannot satisfy this, so only screens at least as wide as the label
        // are checked.
        if (screen.width() >= label.width())
            QVERIFY(screen.contains(label));
    }

    void magnifier_data()
    {
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QPoint>("pointer");
        QTest::addColumn<QRect>("expected");

        const QRect screen(0, 0, 1024, 768);
        const QSize size(122, 160);
        QTest::newRow("middle of the screen: below and right of the pointer")
            << screen << QPoint(300, 300) << QRect(QPoint(324, 324), size);
        QTest::newRow("top-left corner: below and right")
            << screen << QPoint(0, 0) << QRect(QPoint(24, 24), size);
        // To the right, 1024 + 122 would pass the edge. On the left the box's last column is 24
        // away from the pointer: 1000 - 24 = 976, so it starts at 976 - 121 = 855.
        QTest::newRow("near the right edge: left of the pointer")
            << screen << QPoint(1000, 300) << QRect(QPoint(855, 324), size);
        // 724 + 160 passes row 768, so the last row is 700 - 24 = 676 and the first 676 - 159 =
        // 517.
        QTest::newRow("near the bottom edge: above the pointer")
            << screen << QPoint(300, 700) << QRect(QPoint(324, 517), size);
        QTest::newRow("bottom-right corner: above and left")
            << screen << QPoint(1023, 767) << QRect(QPoint(878, 584), size);
        // Neither side has room: 124 + 122 exceeds 200, and 100 - 145 is negative. The box is held
        // at the 4-pixel margin and may cover the pointer.
        QTest::newRow("screen too small for either side: on the screen all the same")
            << QRect(0, 0, 200, 200) << QPoint(100, 100) << QRect(QPoint(4, 4), size);
        QTest::newRow("monitor left of the primary, at its right edge: left of the pointer")
            << QRect(-1280, 0, 1280, 1024) << QPoint(-10, 500) << QRect(QPoint(-155, 524), size);
    }

    void magnifier()
    {
        QFETCH(QRect, screen);
        QFETCH(QPoint, pointer);
        QFETCH(QRect, expected);
        const QRect box = OverlayPlacement::magnifier(pointer, QSize(122, 160), screen);
        QCOMPARE(box, expected);
        // Holds without a condition because each screen above is larger than 122 x 160.
        QVERIFY(screen.contains(box));
    }

    void magnifierKeepsOffTheLabel_data()
    {
        QTest::addColumn<QPoint>("pointer");
        QTest::addColumn<QRect>("label");
        QTest::addColumn<QRect>("expected");

        const QSize size(122, 160);
        QTest::newRow("label elsewhere: the usual place")
            << QPoint(300, 300) << QRect(10, 10, 120, 20) << QRect(QPoint(324, 324), size);
        // The usual box at (324, 324) would cover the label; its mirror image ends at column 276,
        // clear of it.
        QTest::newRow("label below right of the pointer: below left instead")
            << QPoint(300, 300) << QRect(330, 330, 120, 20) << QRect(QPoint(155, 324), size);
        // The box covers rows 584 to 743 and the label starts at 744: touching without overlap
        // does not count as a collision.
        QTest::newRow("bottom-right corner, label beside it: stays above left")
            << QPoint(1023, 767) << QRect(900, 744, 120, 20) << QRect(QPoint(878, 584), size);
        QTest::newRow("near the right edge, label where it would go: above left instead")
            << QPoint(1000, 500) << QRect(890, 600, 120, 20) << QRect(QPoint(855, 317), size);
        // Rows 720 to 739 would be covered, so the box ends 4 pixels above the label: 720 - 4 -
        // 160 = 556.
        QTest::newRow("bottom-right corner, label above the selection: moved up off it")
            << QPoint(1023, 767) << QRect(900, 720, 120, 20) << QRect(QPoint(878, 556), size);
        // Above the label there are only 100 rows, too few for 160, so the box goes left: 900 - 4
        // - 122 = 774.
        QTest::newRow("bottom-right corner, label as tall as the room: moved left of it")
            << QPoint(1023, 767) << QRect(900, 100, 120, 660) << QRect(QPoint(774, 584), size);
        // The label fills the screen, so a collision is unavoidable and the box stays where it
        // would be without a label.
        QTest::newRow("no side free: the usual place")
            << QPoint(100, 100) << QRect(0, 0, 1024, 768) << QRect(QPoint(124, 124), size);
    }

    void magnifierKeepsOffTheLabel()
    {
        QFETCH(QPoint, pointer);
        QFETCH(QRect, label);
        QFETCH(QRect, expected);
        const QRect screen(0, 0, 1024, 768);
        const QRect box = OverlayPlacement::magnifier(pointer, QSize(122, 160), screen, label);
        QCOMPARE(box, expected);
        QVERIFY(screen.contains(box));
    }
};

// Rectangles need no application object, so this runs without a display.
QTEST_APPLESS_MAIN(TestOverlayPlacement)
#include "tst_overlayplacement.moc"
