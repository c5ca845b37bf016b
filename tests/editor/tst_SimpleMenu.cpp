// SPDX-License-Identifier: GPL-3.0-or-later
#include "SimpleButton.h"
#include "SimpleMenu.h"

#include "PointerDriver.h"

#include <QAction>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

// Checks where a mouse release ends up while a SimpleButton's menu is open: over the button it
// runs the default action, over an entry it runs that entry, and the menu closes in both cases.
// The data rows give the release place and the expected run counts, and PointerDriver performs the
// press and release. A second test looks at a menu that has no button.
class SimpleMenuTest : public QObject
{
    Q_OBJECT

private slots:
    void releaseDecidesBetweenDefaultActionAndEntry_data();
    void releaseDecidesBetweenDefaultActionAndEntry();
    void menuOpensWithPointingHandAndTracksTheMouse();
};

void SimpleMenuTest::releaseDecidesBetweenDefaultActionAndEntry_data()
{
    QTest::addColumn<QToolButton::ToolButtonPopupMode>("popupMode");
    QTest::addColumn<bool>("releaseOverButton");
    QTest::addColumn<int>("defaultRuns");
    QTest::addColumn<int>("entryRuns");
    QTest::newRow("plain click on instant popup button runs its default action")
        << QToolButton::InstantPopup << true << 1 << 0;
    QTest::newRow("release over an entry runs the entry")
        << QToolButton::InstantPopup << false << 0 << 1;
}

void SimpleMenuTest::releaseDecidesBetweenDefaultActionAndEntry()
{
    QFETCH(QToolButton::ToolButtonPopupMode, popupMode);
    QFETCH(bool, releaseOverButton);
    QFETCH(int, defaultRuns);
    QFETCH(int, entryRuns);

    SimpleButton button;
    button.setFixedSize(60, 22);
    button.setPopupMode(popupMode);
    QAction defaultAction(QStringLiteral("Save"));
    button.setDefaultAction(&defaultAction);
    // Declared after the button so that it is destroyed first; a child menu still attached when
    // the button goes would be deleted a second time.
    SimpleMenu menu(&button, &button);
    QAction *first = menu.addAction(QStringLiteral("First"));
    QAction *second = menu.addAction(QStringLiteral("Second"));
    button.setMenu(&menu);
    button.move(200, 200);
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));
    // The spies must exist before the press, since they count only signals sent after their
    // creation.
    QSignalSpy defaultSpy(&defaultAction, &QAction::triggered);
    QSignalSpy entrySpy(second, &QAction::triggered);
    QSignalSpy firstSpy(first, &QAction::triggered);

    // The release point is computed in a callback because the entry's place on screen is known
    // only once the menu is open.
    const bool menuWasShown = PointerDriver::pressThenReleaseAt(
        button.mapToGlobal(button.rect().center()), [&] { return menu.isVisible(); },
        [&] {
            return releaseOverButton ? button.mapToGlobal(button.rect().center())
                                     : menu.mapToGlobal(menu.actionGeometry(second).center());
        });

    QVERIFY(menuWasShown);
    // Closing may finish after the release call returns, so poll for it.
    QTRY_VERIFY(!menu.isVisible());
    QCOMPARE(defaultSpy.count(), defaultRuns);
    QCOMPARE(entrySpy.count(), entryRuns);
    // Catches a release that is matched to the wrong entry.
    QCOMPARE(firstSpy.count(), 0);
}

void SimpleMenuTest::menuOpensWithPointingHandAndTracksTheMouse()
{
    // Not shown before the checks, so the cursor shape and mouse tracking must already be set by
    // construction.
    SimpleMenu withoutButton(nullptr);
    QCOMPARE(withoutButton.cursor().shape(), Qt::PointingHandCursor);
    QVERIFY(withoutButton.hasMouseTracking());
    QCOMPARE(withoutButton.ownerButton(), nullptr);
}

QTEST_MAIN(SimpleMenuTest)
#include "tst_SimpleMenu.moc"
