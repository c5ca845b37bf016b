// SPDX-License-Identifier: GPL-3.0-or-later
// The region overlay of the built program, seen and driven only from outside: pictures of the
// screen (import) while the overlay is up, pointer and keys through xdotool, and what arrived at
// the reference service. The pictures are kept in <build>/acceptance/regionoverlay/.
//
// What it shows: the size label is whole on the screen wherever the selection ends, also at the
// screen's four corners; the window under the pointer is outlined before a drag, and the
// magnifier sits beside the pointer; the arrow keys move and resize a selection to an exact
// rectangle, and Return uploads exactly those pixels.
#include "DesktopUser.h"

#include <QImage>
#include <QtTest>

using namespace Desktop;

namespace {

// The overlay's own colours, as they land on the screen (opaque).
const QRgb labelColour = qRgb(24, 24, 24);
const QRgb magnifierColour = qRgb(48, 48, 48);
const QRgb pickColour = qRgb(64, 160, 255);

// The bounding box of the pixels of `colour` within `area` of `image`; null when there are none.
QRect boxOf(const QImage &image, QRgb colour, const QRect &area)
{
    QRect box;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            if ((image.pixel(x, y) & 0xffffff) == (colour & 0xffffff))
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

// True when the whole outline of `box` is of `colour`: nothing cut off or covered it.
bool wholeBox(const QImage &image, const QRect &box, QRgb colour)
{
    const auto is = [&](int x, int y) {
        return image.rect().contains(x, y) && (image.pixel(x, y) & 0xffffff) == (colour & 0xffffff);
    };
    for (int x = box.left(); x <= box.right(); ++x) {
        if (!is(x, box.top()) || !is(x, box.bottom()))
            return false;
    }
    for (int y = box.top(); y <= box.bottom(); ++y) {
        if (!is(box.left(), y) || !is(box.right(), y))
            return false;
    }
    return true;
}

QString point(int value)
{
    return QString::number(value);
}

} // namespace

class TestRegionOverlay : public DesktopUser
{
    Q_OBJECT

private:
    // Opens the overlay with the region hotkey, the pointer first put out of the way.
    bool openOverlay()
    {
        tool(QStringLiteral("xdotool"), {"mousemove", "5", point(screenSize().height() / 2)});
        if (!capture(regionKey, "--region"))
            return false;
        if (!QTest::qWaitFor([this] { return overlayShown(); }, 20000))
            return false;
        QTest::qWait(300); // the overlay takes the pointer and keyboard once it is mapped
        return true;
    }

    // Presses the left button at `from` and moves it to `to` in small steps, keeping it held.
    void pressAndMove(const QPoint &from, const QPoint &to)
    {
        tool(QStringLiteral("xdotool"), {"mousemove", point(from.x()), point(from.y())});
        QTest::qWait(100);
        tool(QStringLiteral("xdotool"), {"mousedown", "1"});
        QTest::qWait(100);
        const int steps = 6;
        for (int i = 1; i <= steps; ++i) {
            const QPoint at = from + (to - from) * i / steps;
            tool(QStringLiteral("xdotool"), {"mousemove", point(at.x()), point(at.y())});
            QTest::qWait(50);
        }
    }

    bool overlayGone()
    {
        return QTest::qWaitFor([this] { return !overlayShown(); }, 10000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(startDesktop(QStringLiteral("regionoverlay"), ReferenceService::Options()));
    }

    void cleanupTestCase() { stopDesktop(); }

    void signInThroughTheWindow() { QVERIFY(DesktopUser::signInThroughTheWindow()); }

    void theWindowUnderThePointerIsOutlinedAndTheMagnifierFollowsIt()
    {
        const QString id = pictureWindow();
        const QStringList extents =
            QString::fromUtf8(
                runTool(QStringLiteral("xprop"), {"-id", id, "_NET_FRAME_EXTENTS"}).out)
                .section(QLatin1Char('='), 1)
                .split(QLatin1Char(','), Qt::SkipEmptyParts);
        QCOMPARE(extents.size(), 4); // left, right, top, bottom
        const QRect frame =
            pictureArea().adjusted(-extents[0].trimmed().toInt(), -extents[2].trimmed().toInt(),
                                   extents[1].trimmed().toInt(), extents[3].trimmed().toInt());
        QVERIFY(openOverlay());
        const QPoint at = frame.center();
        tool(QStringLiteral("xdotool"), {"mousemove", point(at.x()), point(at.y())});
        QImage seen;
        const auto outlined = [&] {
            seen = screen();
            // The outline runs just inside the frame; the magnifier starts below and right of
            // the pointer.
            return seen.pixel(frame.left() + 1, at.y()) == pickColour &&
                   seen.pixel(frame.right() - 1, at.y()) == pickColour &&
                   seen.pixel(at.x(), frame.top() + 1) == pickColour &&
                   seen.pixel(at.x(), frame.bottom() - 1) == pickColour &&
                   seen.pixel(at + QPoint(24, 24)) == magnifierColour;
        };
        const bool shown = QTest::qWaitFor(outlined, 15000);
        shot(QStringLiteral("window-outlined"));
        QVERIFY2(shown, "no outline around the window under the pointer, or no magnifier");
        QVERIFY(key("Escape"));
        QVERIFY(overlayGone());
    }

    void theSizeLabelIsWholeOnTheScreenAtEachCorner_data()
    {
        QTest::addColumn<QPoint>("corner"); // as a share of the screen's last pixel: 0 or 1
        QTest::newRow("top-left") << QPoint(0, 0);
        QTest::newRow("top-right") << QPoint(1, 0);
        QTest::newRow("bottom-left") << QPoint(0, 1);
        QTest::newRow("bottom-right") << QPoint(1, 1);
    }

    void theSizeLabelIsWholeOnTheScreenAtEachCorner()
    {
        QFETCH(QPoint, corner);
        const QSize size = screenSize();
        const QPoint end(corner.x() * (size.width() - 1), corner.y() * (size.height() - 1));
        // A selection too small to hold its label, ending in the corner.
        const QPoint start = end + QPoint(corner.x() ? -60 : 60, corner.y() ? -15 : 15);
        QVERIFY(openOverlay());
        pressAndMove(start, end);
        // The label is looked for near the corner it belongs to.
        const QRect nearCorner(
            QPoint(corner.x() ? size.width() - 320 : 0, corner.y() ? size.height() - 160 : 0),
            QSize(320, 160));
        QImage seen;
        QRect label;
        (void)QTest::qWaitFor(
            [&] {
                seen = screen();
                label = boxOf(seen, labelColour, nearCorner);
                return label.width() > 40 && label.height() > 10;
            },
            15000);
        shot(QStringLiteral("label-%1").arg(QLatin1String(QTest::currentDataTag())));
        // Without --clearmodifiers, which would let go of the held button first and so take
        // the selection.
        QVERIFY(tool(QStringLiteral("xdotool"), {"key", "Escape"}));
        tool(QStringLiteral("xdotool"), {"mouseup", "1"});
        QVERIFY2(label.width() > 40 && label.height() > 10, "no size label near the corner");
        // Whole: it keeps off the screen's edges and its box is complete on every side.
        QVERIFY2(QRect(QPoint(1, 1), size - QSize(2, 2)).contains(label),
                 qPrintable(QStringLiteral("label at %1,%2 %3x%4")
                                .arg(label.x())
                                .arg(label.y())
                                .arg(label.width())
                                .arg(label.height())));
        QVERIFY(wholeBox(seen, label, labelColour));
        // Escape, with the button still down, cancelled. (Had it taken the selection instead,
        // the next test would find that upload's size, not its own.)
        QVERIFY(overlayGone());
    }

    void theArrowKeysGiveTheExactRectangleAndReturnTakesIt()
    {
        const QRect area = pictureArea();
        // Only a link that comes after this one counts.
        links << clipboardText().trimmed();
        const QImage before = screen();
        QVERIFY(!before.isNull());
        QVERIFY(openOverlay());
        const QPoint from = area.topLeft() + QPoint(20, 20);
        pressAndMove(from, from + QPoint(150, 100));
        // Moved 3 right and 2 down, 5 wider, 4 lower, then 10 wider at once.
        for (const char *keys :
             {"Right", "Right", "Right", "Down", "Down", "shift+Right", "shift+Right",
              "shift+Right", "shift+Right", "shift+Right", "shift+Up", "shift+Up", "shift+Up",
              "shift+Up", "ctrl+shift+Right"})
            // Without --clearmodifiers, which would also let go of the held button.
            QVERIFY(tool(QStringLiteral("xdotool"), {"key", QLatin1String(keys)}));
        // Once the keys have it, neither moving the pointer nor releasing the button ends it.
        tool(QStringLiteral("xdotool"),
             {"mousemove", point(from.x() + 300), point(from.y() + 200)});
        tool(QStringLiteral("xdotool"), {"mouseup", "1"});
        const QRect expected(from + QPoint(3, 2), QSize(150 + 5 + 10, 100 - 4));
        // The label names the new size; the selection shows undimmed where the keys put it.
        QVERIFY(QTest::qWaitFor(
            [&] {
                const QImage seen = screen();
                return seen.pixel(expected.center()) == before.pixel(expected.center()) &&
                       !boxOf(seen, labelColour, expected.adjusted(-10, -40, 10, 40)).isNull();
            },
            15000));
        shot(QStringLiteral("keyboard-selection"));
        QVERIFY2(overlayShown(), "releasing the button ended the overlay");
        QVERIFY(key("Return"));
        const QString link = waitForNewLink();
        QVERIFY2(!link.isEmpty(), "no link on the clipboard");
        shot(QStringLiteral("keyboard-selection-link"));
        const QImage uploaded = QImage::fromData(ReferenceService::download(link));
        keep(uploaded, QStringLiteral("keyboard-selection"));
        QCOMPARE(uploaded.size(), expected.size());
        QCOMPARE(uploaded.convertToFormat(QImage::Format_RGB32),
                 before.copy(expected).convertToFormat(QImage::Format_RGB32));
    }
};

QTEST_MAIN(TestRegionOverlay)
#include "tst_regionoverlay.moc"
