// SPDX-License-Identifier: GPL-3.0-or-later
#include "SimpleButton.h"
#include "SimpleMenuEx.h"

#include <QAction>
#include <QApplication>
#include <QHelpEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <functional>

// Opens the button's instant-popup menu with a press and, once the menu is up, releases the
// mouse at a global position; returns whether the menu was visible when the release came.
static bool pressButtonAndReleaseAt(SimpleButton &button, QMenu &menu,
                                    const std::function<QPoint()> &globalReleasePos)
{
    // Stays false if the menu does not open in time, because QTRY_VERIFY then leaves the lambda
    // early.
    bool menuWasShown = false;
    // Queued before the press, which blocks in the menu's event loop until the menu closes; the
    // body runs inside that loop. The captured references stay valid for the same reason.
    QTimer::singleShot(0, &menu, [&] {
        QTRY_VERIFY(menu.isVisible());
        menuWasShown = true;
        const QPoint global = globalReleasePos();
        // An open popup receives the mouse events even when the pointer is outside it, so both
        // events go to the menu. A point over the button simply becomes a position outside the
        // menu's rectangle.
        QTest::mouseMove(&menu, menu.mapFromGlobal(global));
        QTest::mouseRelease(&menu, Qt::LeftButton, Qt::NoModifier, menu.mapFromGlobal(global));
    });
    QTest::mousePress(&button, Qt::LeftButton, Qt::NoModifier, button.rect().center());
    // Arrives after the menu has closed and ends the button's own press.
    QTest::mouseRelease(&button, Qt::LeftButton, Qt::NoModifier, button.rect().center());
    return menuWasShown;
}

// Tests a menu that lays its entries out as a grid of equal cells inside a one-pixel frame: its
// size, the entry found under a point, what a release does, and how hover and tooltips behave.
// fill() connects each entry to onEntry(), which records the triggering action in the shared list,
// and init() empties that list before each run. Tests that need a real popup go through
// pressButtonAndReleaseAt() or popup(), while the others question the menu without showing it.
class SimpleMenuExTest : public QObject
{
    Q_OBJECT

public slots:
    // Public, because Qt Test runs private slots as tests. sender() identifies the entry and is
    // valid only while a signal is calling this slot.
    void onEntry() { triggered.append(qobject_cast<QAction *>(sender())); }

private slots:
    void init() { triggered.clear(); }

    void sizeIsFixedByColumnsAndCells_data();
    void sizeIsFixedByColumnsAndCells();
    void entryUnderPointFollowsTheGrid_data();
    void entryUnderPointFollowsTheGrid();
    void entriesStayOutOfTheToolkitMenu();
    void releaseInTheMenuTriggersTheEntryUnderItAndCloses_data();
    void releaseInTheMenuTriggersTheEntryUnderItAndCloses();
    void plainClickOnTheButtonTriggersItsDefaultAction();
    void hoveredCellIsPaintedDarkerWithAFrame();
    void entryUnderThePointerShowsItsTooltip();

private:
    QList<QAction *> triggered;

    void fill(SimpleMenuEx &menu, int count)
    {
        for (int i = 0; i < count; ++i) {
            QPixmap swatch(14, 12);
            // The blue value stays within 200 to 249, so it cannot pass 255 however many entries
            // are added.
            swatch.fill(QColor(0, 0, 200 + i % 50));
            menu.addAction(QIcon(swatch), QString(), this, SLOT(onEntry()));
        }
    }
};

void SimpleMenuExTest::sizeIsFixedByColumnsAndCells_data()
{
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("columns");
    QTest::addColumn<QSize>("cell");
    QTest::addColumn<QSize>("expected");
    // Width is columns * cell width + 2 for the frame, 8 * 14 + 2 = 114; height is rows * cell
    // height + 2, 40 / 8 = 5 rows and 5 * 12 + 2 = 62.
    QTest::newRow("40 colours in 8 columns of 14x12") << 40 << 8 << QSize(14, 12) << QSize(114, 62);
    QTest::newRow("9 shapes in 3 columns of 22x22") << 9 << 3 << QSize(22, 22) << QSize(68, 68);
    // 10 / 3 rounds down to 3 rows, so the size equals that of 9 entries.
    QTest::newRow("partial last row is not counted") << 10 << 3 << QSize(22, 22) << QSize(68, 68);
    QTest::newRow("single default cell") << 1 << 1 << QSize(14, 12) << QSize(16, 14);
}

void SimpleMenuExTest::sizeIsFixedByColumnsAndCells()
{
    QFETCH(int, entries);
    QFETCH(int, columns);
    QFETCH(QSize, cell);
    QFETCH(QSize, expected);

    SimpleMenuEx menu(nullptr);
    fill(menu, entries);
    menu.setColumnCount(columns);
    menu.setCellSize(cell.width(), cell.height());

    // Equal minimum and maximum pin the size.
    QCOMPARE(menu.minimumSize(), expected);
    QCOMPARE(menu.maximumSize(), expected);
    menu.popup(QPoint(50, 50));
    QTRY_VERIFY(menu.isVisible());
    // Checked again once open, because showing a QMenu may resize it to fit its own actions.
    QCOMPARE(menu.size(), expected);
    menu.hide();
}

void SimpleMenuExTest::entryUnderPointFollowsTheGrid_data()
{
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<int>("index"); // -1: none
    // Points inside the menu follow (y - 1) / 12 * 8 + (x - 1) / 14 in integer division. Here -1 /
    // 14 is 0, so the top and left frame lines count with the first row and column.
    QTest::newRow("top-left frame corner counts as first cell") << QPoint(0, 0) << 0;
    QTest::newRow("first cell") << QPoint(1, 1) << 0;
    QTest::newRow("last pixel of first cell") << QPoint(14, 12) << 0;
    QTest::newRow("second column") << QPoint(15, 5) << 1;
    QTest::newRow("second row") << QPoint(5, 13) << 8;
    QTest::newRow("left frame line of second row") << QPoint(0, 20) << 8;
    QTest::newRow("last cell") << QPoint(112, 60) << 39;
    // (113 - 1) / 14 = 8 is one past the last column, which makes it the first entry of the second
    // row.
    QTest::newRow("right frame line of first row") << QPoint(113, 5) << 8;
    // (61 - 1) / 12 = 5 gives index 5 * 8 + 3 = 43, beyond the last entry, 39.
    QTest::newRow("bottom frame line has no entry") << QPoint(50, 61) << -1;
    QTest::newRow("outside the menu") << QPoint(200, 5) << -1;
    // The formula alone would give 0 here, and 14 for the row before, so points outside need a
    // test of their own.
    QTest::newRow("negative point") << QPoint(-3, 5) << -1;
}

void SimpleMenuExTest::entryUnderPointFollowsTheGrid()
{
    QFETCH(QPoint, pos);
    QFETCH(int, index);

    SimpleMenuEx menu(nullptr);
    fill(menu, 40);
    menu.setColumnCount(8);
    menu.setCellSize(14, 12);
    // The menu is not shown in this test, so it gets its grid size by hand.
    menu.resize(menu.minimumSize());

    QAction *expected = index < 0 ? nullptr : menu.entryList().at(index);
    QCOMPARE(menu.entryAt(pos), expected);
}

void SimpleMenuExTest::entriesStayOutOfTheToolkitMenu()
{
    SimpleMenuEx menu(nullptr);
    fill(menu, 9);
    QCOMPARE(menu.entryList().size(), 9);
    // QMenu's own list stays empty; code that needs the entries must use entryList().
    QVERIFY(menu.actions().isEmpty());
    // As children of the menu the entries are deleted along with it.
    for (QAction *action : menu.entryList())
        QCOMPARE(action->parent(), &menu);
}

void SimpleMenuExTest::releaseInTheMenuTriggersTheEntryUnderItAndCloses_data()
{
    QTest::addColumn<int>("entries");
    QTest::addColumn<int>("columns");
    QTest::addColumn<QSize>("cell");
    QTest::addColumn<QPoint>("release"); // in the menu's coordinates
    QTest::addColumn<int>("entry");      // -1: none
    QTest::newRow("middle cell of the second row")
        << 9 << 3 << QSize(22, 22) << QPoint(34, 34) << 4;
    QTest::newRow("bottom frame") << 40 << 8 << QSize(14, 12) << QPoint(50, 61) << -1;
}

void SimpleMenuExTest::releaseInTheMenuTriggersTheEntryUnderItAndCloses()
{
    QFETCH(int, entries);
    QFETCH(int, columns);
    QFETCH(QSize, cell);
    QFETCH(QPoint, release);
    QFETCH(int, entry);
    SimpleButton button;
    button.setFixedSize(22, 22);
    button.setPopupMode(QToolButton::InstantPopup);
    QAction defaultAction;
    button.setDefaultAction(&defaultAction);
    QSignalSpy defaultSpy(&defaultAction, &QAction::triggered);
    SimpleMenuEx menu(&button, &button);
    fill(menu, entries);
    menu.setColumnCount(columns);
    menu.setCellSize(cell.width(), cell.height());
    button.setMenu(&menu);
    button.move(300, 300);
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));

    // Mapped in the callback, since the menu's place on screen is settled only when it opens.
    QVERIFY(pressButtonAndReleaseAt(button, menu, [&] { return menu.mapToGlobal(release); }));

    if (entry < 0) {
        QVERIFY(triggered.isEmpty());
    } else {
        QCOMPARE(triggered.size(), 1);
        QCOMPARE(triggered.first(), menu.entryList().at(entry));
    }
    QCOMPARE(defaultSpy.count(), 0);
    QVERIFY(!menu.isVisible());
    // The highlight must not survive closing, or the next opening would start with it.
    QCOMPARE(menu.hovered(), nullptr);
}

void SimpleMenuExTest::plainClickOnTheButtonTriggersItsDefaultAction()
{
    SimpleButton button;
    button.setFixedSize(22, 22);
    button.setPopupMode(QToolButton::InstantPopup);
    QAction defaultAction;
    button.setDefaultAction(&defaultAction);
    QSignalSpy defaultSpy(&defaultAction, &QAction::triggered);
    SimpleMenuEx menu(&button, &button);
    fill(menu, 40);
    menu.setColumnCount(8);
    menu.setCellSize(14, 12);
    button.setMenu(&menu);
    button.move(300, 300);
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));

    QVERIFY(pressButtonAndReleaseAt(button, menu,
                                    [&] { return button.mapToGlobal(button.rect().center()); }));

    // Exactly one run, although the helper sends the button a release of its own after the one
    // sent to the menu.
    QCOMPARE(defaultSpy.count(), 1);
    QVERIFY(triggered.isEmpty());
    QVERIFY(!menu.isVisible());
}

void SimpleMenuExTest::hoveredCellIsPaintedDarkerWithAFrame()
{
    SimpleMenuEx menu(nullptr);
    // Empty icons leave the cells' own colours visible at the sampled pixels.
    for (int i = 0; i < 9; ++i)
        menu.addAction(QIcon(), QString(), this, SLOT(onEntry()));
    menu.setColumnCount(3);
    menu.setCellSize(22, 22);
    menu.popup(QPoint(100, 100));
    QTRY_VERIFY(menu.isVisible());

    QTest::mouseMove(&menu, QPoint(30, 10)); // entry 1: x 23..44, y 1..22
    QTRY_COMPARE(menu.hovered(), menu.entryList().at(1));

    const QImage image = menu.grab().toImage();
    QCOMPARE(image.pixelColor(0, 0), QColor(Qt::black));        // outer frame
    // The last pixel of the 68x68 menu: 3 * 22 + 2 = 68.
    QCOMPARE(image.pixelColor(67, 67), QColor(Qt::black));      // outer frame
    QCOMPARE(image.pixelColor(5, 5), QColor(0x34, 0x34, 0x34)); // plain cell
    QCOMPARE(image.pixelColor(23, 1), QColor(Qt::black));       // hovered cell outline
    QCOMPARE(image.pixelColor(44, 22), QColor(Qt::black));
    // Half the brightness of a plain cell: 0x34 is 52 and 0x1A is 26.
    QCOMPARE(image.pixelColor(30, 10), QColor(0x1A, 0x1A, 0x1A)); // hovered cell inside
    menu.hide();
}

void SimpleMenuExTest::entryUnderThePointerShowsItsTooltip()
{
    SimpleMenuEx menu(nullptr);
    fill(menu, 9);
    menu.entryList().at(4)->setToolTip(QStringLiteral("Draw Square"));
    menu.setColumnCount(3);
    menu.setCellSize(22, 22);
    menu.popup(QPoint(100, 100));
    QTRY_VERIFY(menu.isVisible());

    // Sent directly instead of waiting for the tooltip delay. (34, 34) lies in entry 4, the one
    // given a tip.
    QHelpEvent help(QEvent::ToolTip, QPoint(34, 34), menu.mapToGlobal(QPoint(34, 34)));
    QApplication::sendEvent(&menu, &help);
    QTRY_COMPARE(QToolTip::text(), QStringLiteral("Draw Square"));

    // (5, 5) lies in entry 0, which has neither text nor tip, so the tip shown before must go.
    QHelpEvent none(QEvent::ToolTip, QPoint(5, 5), menu.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(&menu, &none);
    // QToolTip may hide with a short delay, hence the polling.
    QTRY_VERIFY(!QToolTip::isVisible());
    menu.hide();
}

QTEST_MAIN(SimpleMenuExTest)
#include "tst_SimpleMenuEx.moc"
