// SPDX-License-Identifier: GPL-3.0-or-later
#include "EditableLabel.h"

#include <QTest>

// Checks a text field that looks like a plain label until a double click opens it for editing, and
// that closes again on Return or on loss of focus. Each test gets a new window holding one
// read-only label from init, and cleanup deletes it, so no editing state passes from one test to
// the next.
class EditableLabelTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void readOnlyTextNeverShowsASelection();
    void doubleClickSelectsTheWholeTextForEditing();
    void returnMakesItReadOnlyAgain();
    void losingFocusEndsEditing();
    void topEdgeIsADarkLine();

private:
    QWidget *window = nullptr;
    EditableLabel *label = nullptr;
};

void EditableLabelTest::init()
{
    window = new QWidget;
    window->setGeometry(200, 200, 300, 40);
    label = new EditableLabel(window);
    label->setGeometry(0, 5, 200, 24);
    label->setReadOnly(true);
    label->setText(QStringLiteral("Screen shot 2026-12-15"));
    window->show();
    // Keyboard focus takes effect only in an active window, and the editing tests depend on it.
    QVERIFY(QTest::qWaitForWindowActive(window));
}

void EditableLabelTest::cleanup()
{
    // The label, and the second field one test adds, are children of the window and are deleted
    // with it.
    delete window;
}

void EditableLabelTest::readOnlyTextNeverShowsASelection()
{
    label->selectAll();
    QVERIFY(!label->hasSelectedText());
    label->setSelection(2, 5);
    QVERIFY(!label->hasSelectedText());
}

void EditableLabelTest::doubleClickSelectsTheWholeTextForEditing()
{
    QTest::mouseDClick(label, Qt::LeftButton, Qt::NoModifier, QPoint(20, 12));

    QVERIFY(!label->isReadOnly());
    QCOMPARE(label->selectedText(), label->text());
}

void EditableLabelTest::returnMakesItReadOnlyAgain()
{
    label->setFocus();
    QTest::mouseDClick(label, Qt::LeftButton, Qt::NoModifier, QPoint(20, 12));
    // The double click has selected the whole text, so the typed word replaces the old name
    // instead of being inserted into it.
    QTest::keyClicks(label, QStringLiteral("renamed"));
    QTest::keyClick(label, Qt::Key_Return);

    QVERIFY(label->isReadOnly());
    QCOMPARE(label->text(), QStringLiteral("renamed"));
    QVERIFY(!label->hasSelectedText());
}

void EditableLabelTest::losingFocusEndsEditing()
{
    // Exists just to take the focus away from the label.
    auto *other = new QLineEdit(window);
    other->setGeometry(210, 5, 80, 24);
    other->show();
    label->setFocus();
    QTest::mouseDClick(label, Qt::LeftButton, Qt::NoModifier, QPoint(20, 12));
    QVERIFY(!label->isReadOnly());

    other->setFocus();
    QTRY_VERIFY(label->isReadOnly());
}

void EditableLabelTest::topEdgeIsADarkLine()
{
    const QImage image = label->grab().toImage();
    // Both ends and one point between them of a label 200 pixels wide, so a line that stops short
    // of either edge fails.
    for (int x : {0, 50, 199})
        QCOMPARE(image.pixelColor(x, 0), QColor(0x33, 0x33, 0x33));
}

QTEST_MAIN(EditableLabelTest)
#include "tst_EditableLabel.moc"
