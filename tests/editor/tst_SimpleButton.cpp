// SPDX-License-Identifier: GPL-3.0-or-later
#include "SimpleButton.h"

#include <QCursor>
#include <QMenu>
#include <QTest>
#include <QTimer>

// The button paints on its parent's background; a known parent colour makes the flat look
// measurable.
static const QColor parentColor(0x50, 0x90, 0x50);

// Renders a SimpleButton on a parent of known colour and compares single pixels of the picture
// with the look expected for each state. Qt Test runs init() before and cleanup() after each test
// function and each data row, so every run starts from a fresh 22x22 button with the cursor moved
// away. A test then changes the state through setters, the cursor or a menu, takes shot() and
// reads pixels in the button's own coordinates.
class SimpleButtonTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void pressedLookFollowsActiveCheckedAndDown_data();
    void pressedLookFollowsActiveCheckedAndDown();
    void hoverShowsARaisedEdge();
    void buttonWithOpenMenuIsDrawnPressed();
    void buttonWithoutIconShowsItsTextInWhite();
    void iconIsCentred();
    void dropDownArrowMarksAButtonWithAMenu();

private:
    QWidget *parent = nullptr;
    // A Qt child of parent, so cleanup() deletes just the parent.
    SimpleButton *button = nullptr;
    // The picture is in device pixels, so the fixed coordinates in the tests hold at a device
    // pixel ratio of 1.
    QImage shot() const { return button->grab().toImage(); }
};

void SimpleButtonTest::init()
{
    // hoverShowsARaisedEdge() leaves the real cursor over the button; without this move the next
    // test could see the hover look.
    QCursor::setPos(0, 0);
    parent = new QWidget;
    parent->setAutoFillBackground(true);
    QPalette palette = parent->palette();
    palette.setColor(QPalette::Window, parentColor);
    parent->setPalette(palette);
    parent->setGeometry(300, 300, 100, 60);
    button = new SimpleButton(parent);
    button->setGeometry(10, 10, 22, 22);
    button->setAutoRaise(true);
    parent->show();
    // If this check fails, Qt Test skips the test function for this run.
    QVERIFY(QTest::qWaitForWindowExposed(parent));
}

void SimpleButtonTest::cleanup()
{
    delete parent;
    parent = nullptr;
    button = nullptr;
}

void SimpleButtonTest::pressedLookFollowsActiveCheckedAndDown_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("pressed");
    // The state is a plain string that the test compares against; a new row needs a matching
    // branch there, or it shows the flat look.
    QTest::newRow("flat button") << "flat" << false;
    QTest::newRow("active button") << "active" << true;
    QTest::newRow("checked button") << "checked" << true;
    QTest::newRow("down button") << "down" << true;
}

void SimpleButtonTest::pressedLookFollowsActiveCheckedAndDown()
{
    QFETCH(QString, state);
    QFETCH(bool, pressed);

    if (state == "active")
        button->setActive(true);
    if (state == "checked") {
        button->setCheckable(true);
        button->setChecked(true);
    }
    if (state == "down")
        button->setDown(true);
    // Checked in every row: being checked or down must not set the active flag.
    QCOMPARE(button->isActive(), state == "active");

    const QImage image = shot();
    const QColor middle = image.pixelColor(11, 11);
    // The parent is (80, 144, 80); the 20 % left of it gives red 16 and green about 29, just under
    // the limits, while the flat colour fails both.
    if (pressed) {
        // Black at 80 % over the green parent.
        QVERIFY2(middle.red() < 30 && middle.green() < 40, qPrintable(middle.name()));
        QCOMPARE(image.pixelColor(0, 5), QColor(Qt::black)); // sunken left edge
        QCOMPARE(image.pixelColor(5, 0), QColor(Qt::black)); // sunken top edge
    } else {
        QCOMPARE(middle, parentColor);
        QCOMPARE(image.pixelColor(0, 5), parentColor);
        QCOMPARE(image.pixelColor(21, 5), parentColor);
    }
}

void SimpleButtonTest::hoverShowsARaisedEdge()
{
    QCursor::setPos(button->mapToGlobal(QPoint(11, 11)));
    // The window system may move the cursor with a delay, so wait until its position reads back
    // inside the button.
    QTRY_VERIFY(button->rect().contains(button->mapFromGlobal(QCursor::pos())));

    const QImage image = shot();
    QCOMPARE(image.pixelColor(5, 0), QColor(Qt::darkGray));
    QCOMPARE(image.pixelColor(0, 5), QColor(Qt::darkGray));
    QCOMPARE(image.pixelColor(5, 21), QColor(Qt::black));
    QCOMPARE(image.pixelColor(21, 5), QColor(Qt::black));
    // Hovering draws edges only; the middle keeps the parent's colour.
    QCOMPARE(image.pixelColor(11, 11), parentColor);
}

void SimpleButtonTest::buttonWithOpenMenuIsDrawnPressed()
{
    QMenu menu;
    menu.addAction(QStringLiteral("entry"));
    button->setMenu(&menu);
    button->setPopupMode(QToolButton::InstantPopup);

    QColor whileOpen;
    // Pressing an instant-popup button runs the menu's own event loop and does not return until
    // the menu closes. This timer is queued first so that its body runs inside that loop; hiding
    // the menu there lets the press return.
    QTimer::singleShot(0, &menu, [&] {
        QTRY_VERIFY(menu.isVisible());
        button->setDown(false); // only the open menu may account for the look
        whileOpen = shot().pixelColor(11, 4);
        menu.hide();
    });
    QTest::mousePress(button, Qt::LeftButton, Qt::NoModifier, QPoint(11, 11));
    QTest::mouseRelease(button, Qt::LeftButton, Qt::NoModifier, QPoint(11, 11));

    // A default QColor is invalid, so isValid() shows that the timer body got as far as taking the
    // picture.
    QVERIFY2(whileOpen.isValid() && whileOpen.green() < 40, qPrintable(whileOpen.name()));
    // The menu dies with this function while the button lives until cleanup().
    button->setMenu(nullptr);
}

void SimpleButtonTest::buttonWithoutIconShowsItsTextInWhite()
{
    button->setGeometry(10, 10, 60, 22);
    button->setText(QStringLiteral("Save"));
    QFont font(QStringLiteral("Arial"), 13);
    font.setBold(true);
    button->setFont(font);

    const QImage image = shot();
    int white = 0;
    // Both bounds start outside the image, so the first white pixel replaces them.
    int whiteLeft = image.width();
    int whiteRight = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) == QColor(Qt::white)) {
                ++white;
                whiteLeft = qMin(whiteLeft, x);
                whiteRight = qMax(whiteRight, x);
            }
    // Needed for the next check too: with no white pixel the bounds stay 60 and -1, and 60 - (60 -
    // 1 + 1) = 0 would pass as centred.
    QVERIFY(white > 20);
    // Centred: the margins left and right of the text differ by a pixel or two at most.
    QVERIFY2(qAbs(whiteLeft - (image.width() - 1 - whiteRight)) <= 2,
             qPrintable(QString("%1 %2").arg(whiteLeft).arg(whiteRight)));
}

void SimpleButtonTest::iconIsCentred()
{
    QPixmap red(10, 8);
    red.fill(Qt::red);
    button->setIcon(QIcon(red));
    button->setText(QStringLiteral("hidden by the icon"));

    const QImage image = shot();
    // (22 - 10) / 2 = 6, (22 - 8) / 2 = 7
    QCOMPARE(image.pixelColor(6, 7), QColor(Qt::red));
    // The opposite corner of the icon: 6 + 10 - 1 = 15 and 7 + 8 - 1 = 14. The two points after it
    // lie just outside.
    QCOMPARE(image.pixelColor(15, 14), QColor(Qt::red));
    QCOMPARE(image.pixelColor(5, 7), parentColor);
    QCOMPARE(image.pixelColor(16, 15), parentColor);
}

void SimpleButtonTest::dropDownArrowMarksAButtonWithAMenu()
{
    const QImage arrow(QStringLiteral(":/res/22x22_dropdown_arrow.png"));
    QVERIFY(!arrow.isNull());
    // A larger arrow would give arrowArea a negative origin.
    QVERIFY(arrow.width() <= 22 && arrow.height() <= 22);

    const QImage withoutMenu = shot();
    QMenu menu;
    button->setMenu(&menu);
    const QImage withMenu = shot();
    button->setMenu(nullptr);

    QVERIFY(withoutMenu != withMenu);
    // Only the bottom-right corner that the arrow covers changes.
    const QRect arrowArea(22 - arrow.width(), 22 - arrow.height(), arrow.width(), arrow.height());
    for (int y = 0; y < 22; ++y)
        for (int x = 0; x < 22; ++x)
            if (!arrowArea.contains(x, y))
                QCOMPARE(withMenu.pixelColor(x, y), withoutMenu.pixelColor(x, y));
}

QTEST_MAIN(SimpleButtonTest)
#include "tst_SimpleButton.moc"
