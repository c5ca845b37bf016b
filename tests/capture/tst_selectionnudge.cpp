// SPDX-License-Identifier: GPL-3.0-or-later
#include "SelectionNudge.h"

#include <QtTest>

// Checks, from a table of cases, how an arrow key changes a selection: plain arrows move it, Shift
// resizes it at its right or bottom edge, and Ctrl makes either ten times as large. QtTest runs
// apply() once for each row of apply_data(), always within the same 1024 x 768 bounds. The bounds
// limit both moving and growing, and a step above 1 affects sizes but not positions. The
// declaration here lets the modifiers serve as a column type.
Q_DECLARE_METATYPE(Qt::KeyboardModifiers)

class TestSelectionNudge : public QObject
{
    Q_OBJECT

private slots:
    void apply_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<QRect>("selection");
        // The key is stored as a plain int, so the rows cast it: QtTest requires the type of a
        // value to match its column exactly.
        QTest::addColumn<int>("key");
        QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
        QTest::addColumn<QRect>("expected");

        // Typed as flags for the same reason; a bare Qt::NoModifier would be an enum value, not
        // Qt::KeyboardModifiers.
        const Qt::KeyboardModifiers none = Qt::NoModifier;
        const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
        const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
        const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
        const QRect middle(100, 100, 200, 150);

        QTest::newRow("Right moves it one pixel")
            << 1 << middle << int(Qt::Key_Right) << none << QRect(101, 100, 200, 150);
        QTest::newRow("Down moves it one pixel")
            << 1 << middle << int(Qt::Key_Down) << none << QRect(100, 101, 200, 150);
        QTest::newRow("Ctrl+Left moves it ten pixels")
            << 1 << middle << int(Qt::Key_Left) << ctrl << QRect(90, 100, 200, 150);
        QTest::newRow("Up at the top edge leaves it there")
            << 1 << QRect(100, 0, 200, 150) << int(Qt::Key_Up) << none << QRect(100, 0, 200, 150);
        // Ten pixels would put the right edge at 830 + 200 = 1030. The move is cut short at 1024 -
        // 200 = 824, and the size stays.
        QTest::newRow("Ctrl+Right near the right edge stops at the edge")
            << 1 << QRect(820, 100, 200, 150) << int(Qt::Key_Right) << ctrl
            << QRect(824, 100, 200, 150);
        QTest::newRow("Shift+Right widens it by one pixel")
            << 1 << middle << int(Qt::Key_Right) << shift << QRect(100, 100, 201, 150);
        QTest::newRow("Shift+Left narrows it by one pixel")
            << 1 << middle << int(Qt::Key_Left) << shift << QRect(100, 100, 199, 150);
        QTest::newRow("Shift+Down makes it one pixel taller")
            << 1 << middle << int(Qt::Key_Down) << shift << QRect(100, 100, 200, 151);
        QTest::newRow("Ctrl+Shift+Up makes it ten pixels lower")
            << 1 << middle << int(Qt::Key_Up) << ctrlShift << QRect(100, 100, 200, 140);
        QTest::newRow("Shift+Left on one pixel keeps one pixel")
            << 1 << QRect(100, 100, 1, 1) << int(Qt::Key_Left) << shift << QRect(100, 100, 1, 1);
        QTest::newRow("Shift+Right at the right edge cannot widen it")
            << 1 << QRect(824, 100, 200, 150) << int(Qt::Key_Right) << shift
            << QRect(824, 100, 200, 150);
        // Growing stops at the edge too, with the left side fixed: 1024 - 820 = 204, not 210.
        QTest::newRow("Ctrl+Shift+Right widens it only up to the edge")
            << 1 << QRect(820, 100, 200, 150) << int(Qt::Key_Right) << ctrlShift
            << QRect(820, 100, 204, 150);

        QTest::newRow("screencast: Right moves it one pixel")
            << 8 << QRect(100, 100, 160, 96) << int(Qt::Key_Right) << none
            << QRect(101, 100, 160, 96);
        QTest::newRow("screencast: Shift+Right widens it by eight")
            << 8 << QRect(100, 100, 160, 96) << int(Qt::Key_Right) << shift
            << QRect(100, 100, 168, 96);
        // Ctrl multiplies the step: 10 * 8 = 80, so the height goes from 96 to 176.
        QTest::newRow("screencast: Ctrl+Shift+Down makes it eighty taller")
            << 8 << QRect(100, 100, 160, 96) << int(Qt::Key_Down) << ctrlShift
            << QRect(100, 100, 160, 176);
        QTest::newRow("screencast: Shift+Left stops at 80")
            << 8 << QRect(100, 100, 80, 80) << int(Qt::Key_Left) << shift
            << QRect(100, 100, 80, 80);
        // Wanted are 96 + 80 = 176, but 1024 - 900 leaves room for 124. The largest multiple of
        // eight that fits is 120, so a gap of four pixels remains.
        QTest::newRow("screencast: widening near the edge keeps a multiple of eight")
            << 8 << QRect(900, 100, 96, 80) << int(Qt::Key_Right) << ctrlShift
            << QRect(900, 100, 120, 80);

        QTest::newRow("another key changes nothing")
            << 1 << middle << int(Qt::Key_A) << none << middle;
        QTest::newRow("nothing selected: nothing to change")
            << 1 << QRect() << int(Qt::Key_Right) << none << QRect();
    }

    void apply()
    {
        QFETCH(int, step);
        QFETCH(QRect, selection);
        QFETCH(int, key);
        QFETCH(Qt::KeyboardModifiers, modifiers);
        QFETCH(QRect, expected);
        const QRect bounds(0, 0, 1024, 768);
        const QRect result = SelectionNudge::apply(selection, key, modifiers, step, bounds);
        QCOMPARE(result, expected);
        // QRect::contains() is false for a null rectangle, so the row with nothing selected is
        // left out.
        if (!result.isNull())
            QVERIFY(bounds.contains(result));
    }

    void onlyTheArrowKeysNudge()
    {
        QVERIFY(SelectionNudge::isNudgeKey(Qt::Key_Left));
        QVERIFY(SelectionNudge::isNudgeKey(Qt::Key_Down));
        QVERIFY(!SelectionNudge::isNudgeKey(Qt::Key_Return));
        QVERIFY(!SelectionNudge::isNudgeKey(Qt::Key_Space));
    }
};

// Works on plain rectangles, so no application object or display is needed.
QTEST_APPLESS_MAIN(TestSelectionNudge)
#include "tst_selectionnudge.moc"
