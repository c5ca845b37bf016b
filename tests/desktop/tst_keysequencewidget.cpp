// SPDX-License-Identifier: GPL-3.0-or-later
// The key editor recording real key events from the X server (xdotool), and its programmatic
// interface.
#include "KeySequenceWidget.h"

#include <QImage>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

namespace {

// Drives the key editor with key events sent through the X server and checks its text, its stored
// sequence and the signals it emits. init() builds a shown, active window with the focus on a
// button, clickIntoEditor() starts a recording, and type() or xdotool() supplies the keys. Running
// xdotool blocks without turning the event loop, so the editor handles the keys in the wait or
// QTRY check that follows. Most checks on cancelling compare against a sequence set beforehand,
// since a cancelled recording hands that one back through the accepted signal.
bool xdotool(const QStringList &arguments)
{
    return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
}

// Presses and releases one combination in X keysym names joined by "+", such as "super+F5". To
// leave a key held, call xdotool() with keydown instead.
bool type(const QString &keys)
{
    return xdotool({QStringLiteral("key"), keys});
}

} // namespace

class TestKeySequenceWidget : public QObject
{
    Q_OBJECT

private:
    // Parent of the editor and the button, which are deleted with it.
    std::unique_ptr<QWidget> window;
    KeySequenceWidget *editor = nullptr;
    QPushButton *button = nullptr;

    // Starts a recording the way a user does, by clicking into the field.
    bool clickIntoEditor()
    {
        QTest::mouseClick(editor, Qt::LeftButton, Qt::NoModifier, QPoint(10, 5));
        // Typed keys reach the widget with the focus, so recording alone would not be enough for
        // the tests that type next.
        return editor->isRecording() && editor->hasFocus();
    }

private slots:
    void init()
    {
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        editor = new KeySequenceWidget(window.get());
        button = new QPushButton(QStringLiteral("Reset to defaults"), window.get());
        layout->addWidget(editor);
        layout->addWidget(button);
        // The editor must begin without the focus, so that a later click is seen to start the
        // recording.
        button->setFocus();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        window->activateWindow();
        QTRY_VERIFY(window->isActiveWindow());
        // Showing and activating the window must not start a recording by itself.
        QVERIFY(!editor->isRecording());
    }

    // Runs after failed tests too. The keys are held in the X server, not in the widgets, so
    // deleting the window would not release them.
    void cleanup()
    {
        // A failed test must not leave modifiers held for the next one.
        xdotool({"keyup", "shift", "keyup", "ctrl", "keyup", "alt", "keyup", "super"});
        window.reset();
        editor = nullptr;
        button = nullptr;
    }

    void construction()
    {
        QCOMPARE(editor->noneText(), QStringLiteral("Enter shortcut ..."));
        QVERIFY(editor->keySequence().isEmpty());
        QVERIFY(editor->isReadOnly());

        // Without a none text of its own the editor falls back to the default one, and a sequence
        // given here is shown at once.
        KeySequenceWidget given(QKeySequence(QStringLiteral("Alt+Shift+3")), QString());
        QCOMPARE(given.noneText(), QStringLiteral("Enter shortcut ..."));
        QCOMPARE(given.text(), QStringLiteral("Alt+Shift+3"));
        QVERIFY(given.isReadOnly());
        QCOMPARE(given.focusPolicy(), Qt::StrongFocus);
        QCOMPARE(given.contextMenuPolicy(), Qt::NoContextMenu);

        KeySequenceWidget named(QKeySequence(), QStringLiteral("Press keys"));
        QCOMPARE(named.noneText(), QStringLiteral("Press keys"));
    }

    void recordsOneCombination_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QKeySequence>("recorded");

        QTest::newRow("Alt+Shift+3")
            << "alt+shift+3" << QKeySequence(QStringLiteral("Alt+Shift+3"));
        // The digit key, not the "!" printed above it.
        QTest::newRow("Shift+1") << "shift+1" << QKeySequence(QStringLiteral("Shift+1"));
        QTest::newRow("Ctrl+Alt+S") << "ctrl+alt+s" << QKeySequence(QStringLiteral("Ctrl+Alt+S"));
        // The key X calls super is the toolkit's Meta modifier.
        QTest::newRow("Meta+F5") << "super+F5" << QKeySequence(QStringLiteral("Meta+F5"));
        // The toolkit reports Tab with Shift held as a key of its own, Backtab; the recorded
        // sequence has to name Tab all the same. Tab without Shift is not recorded but cancels,
        // see tabCancelsAndMovesTheFocusOn().
        QTest::newRow("Shift+Tab") << "shift+Tab" << QKeySequence(QStringLiteral("Shift+Tab"));
        // A key without modifiers is a complete combination too.
        QTest::newRow("Print") << "Print" << QKeySequence(Qt::Key_Print);
    }

    void recordsOneCombination()
    {
        QFETCH(QString, typed);
        QFETCH(QKeySequence, recorded);

        // A value that no row types, so the comparisons below cannot pass on what was there
        // before. It also gives the click some text to clear.
        editor->setKeySequence(QKeySequence(QStringLiteral("Alt+Shift+4")));
        // The start signal comes during the click, so the spies have to exist before it.
        QSignalSpy started(editor, &KeySequenceWidget::keySequenceStart);
        QSignalSpy accepted(editor, &KeySequenceWidget::keySequenceAccepted);
        QSignalSpy ended(editor, &KeySequenceWidget::keySequenceEnd);

        QVERIFY(clickIntoEditor());
        QCOMPARE(started.count(), 1);
        QVERIFY(editor->text().isEmpty());
        // The field is read-only except while it records; the end of the recording below turns
        // that back on.
        QVERIFY(!editor->isReadOnly());

        QVERIFY(type(typed));
        QVERIFY(accepted.wait(5000));
        QCOMPARE(accepted.count(), 1);
        // First emission, first argument: the signal carries the recorded sequence itself.
        QCOMPARE(accepted.at(0).at(0).value<QKeySequence>(), recorded);
        QCOMPARE(editor->keySequence(), recorded);
        QCOMPARE(editor->text(), recorded.toString(QKeySequence::NativeText));
        QVERIFY(!editor->isRecording());
        QVERIFY(editor->isReadOnly());
        QCOMPARE(ended.count(), 1);
    }

    void escapeRestoresThePreviousSequence()
    {
        const QKeySequence old(QStringLiteral("Alt+Shift+4"));
        editor->setKeySequence(old);
        QVERIFY(clickIntoEditor());
        // Created after the click, so these count just what Escape causes.
        QSignalSpy accepted(editor, &KeySequenceWidget::keySequenceAccepted);
        QSignalSpy ended(editor, &KeySequenceWidget::keySequenceEnd);
        QVERIFY(type(QStringLiteral("Escape")));
        // Cancelling emits the accepted signal as well, with the old sequence. A receiver cannot
        // tell from the signal alone whether anything changed.
        QVERIFY(accepted.wait(5000));
        QCOMPARE(accepted.at(0).at(0).value<QKeySequence>(), old);
        QCOMPARE(editor->keySequence(), old);
        QCOMPARE(editor->text(), QStringLiteral("Alt+Shift+4"));
        // The recording is over, even though nothing changed.
        QCOMPARE(ended.count(), 1);
        // The window did not see the Escape.
        QVERIFY(window->isVisible());
    }

    // Tab does two things here: it ends the recording with the old value, and it still moves the
    // focus to the next widget, so the field is no trap for keyboard users.
    void tabCancelsAndMovesTheFocusOn()
    {
        const QKeySequence old(QStringLiteral("Alt+Shift+4"));
        editor->setKeySequence(old);
        QVERIFY(clickIntoEditor());
        QSignalSpy accepted(editor, &KeySequenceWidget::keySequenceAccepted);
        QVERIFY(type(QStringLiteral("Tab")));
        QVERIFY(accepted.wait(5000));
        QCOMPARE(editor->keySequence(), old);
        QTRY_VERIFY(button->hasFocus());
        QVERIFY(!editor->isRecording());
    }

    void losingTheFocusCancels()
    {
        const QKeySequence old(QStringLiteral("Alt+Shift+4"));
        editor->setKeySequence(old);
        QVERIFY(clickIntoEditor());
        // In an active window the focus change is delivered within this call, so the checks need
        // no waiting.
        button->setFocus();
        QVERIFY(!editor->isRecording());
        QCOMPARE(editor->keySequence(), old);
    }

    // Follows the text through presses and releases within a single recording. The keys stay down
    // after xdotool exits, and their events arrive later, hence the repeated comparisons.
    void showsHeldModifiers()
    {
        QVERIFY(clickIntoEditor());
        QVERIFY(xdotool({"keydown", "ctrl"}));
        QTRY_COMPARE(editor->text(), QStringLiteral("Ctrl+..."));
        QVERIFY(xdotool({"keydown", "alt"}));
        QTRY_COMPARE(editor->text(), QStringLiteral("Ctrl+Alt+..."));
        QVERIFY(xdotool({"keydown", "shift", "keydown", "super"}));
        // The order shown is fixed and not the order of pressing: Ctrl, Alt, Shift and Super went
        // down in that order, yet Meta leads.
        QTRY_COMPARE(editor->text(), QStringLiteral("Meta+Ctrl+Alt+Shift+..."));
        QVERIFY(xdotool({"keyup", "super", "keyup", "shift", "keyup", "alt"}));
        QTRY_COMPARE(editor->text(), QStringLiteral("Ctrl+..."));
        QVERIFY(xdotool({"keyup", "ctrl"}));
        QTRY_VERIFY(editor->text().isEmpty());
        // Releasing the last modifier empties the text but leaves the recording running.
        QVERIFY(editor->isRecording());
        // Alt pressed after Shift is the key's shifted keysym, Meta_L in common maps; it is
        // still the Alt modifier.
        QVERIFY(xdotool({"keydown", "shift", "keydown", "alt"}));
        QTRY_COMPARE(editor->text(), QStringLiteral("Alt+Shift+..."));
        QVERIFY(xdotool({"keyup", "alt"}));
        QTRY_COMPARE(editor->text(), QStringLiteral("Shift+..."));
        QVERIFY(xdotool({"keyup", "shift"}));
        QTRY_VERIFY(editor->text().isEmpty());

        // With nothing held the none text is drawn in dark grey.
        const QImage image = editor->grab().toImage();
        const QRgb grey = QColor(Qt::darkGray).rgb();
        bool found = false;
        for (int y = 0; y < image.height() && !found; ++y) {
            for (int x = 0; x < image.width() && !found; ++x) {
                found = image.pixel(x, y) == grey;
            }
        }
        QVERIFY(found);

        // A recording with only modifiers typed goes on until a key comes.
        QSignalSpy accepted(editor, &KeySequenceWidget::keySequenceAccepted);
        // No new click: this key ends the recording begun at the top of the test.
        QVERIFY(type(QStringLiteral("ctrl+k")));
        QVERIFY(accepted.wait(5000));
        QCOMPARE(editor->keySequence(), QKeySequence(QStringLiteral("Ctrl+K")));
    }

    void unsupportedKey_data()
    {
        QTest::addColumn<QString>("typed");
        // A key the toolkit has no name for, typed for real.
        QTest::newRow("unnamed key") << QStringLiteral("3270_PA1");
        // The toolkit's own code for an unknown key.
        QTest::newRow("unknown code") << QString();
    }

    // An unsupported key is reported once and cancels the recording, so the old sequence stays and
    // the accepted signal comes once too.
    void unsupportedKey()
    {
        QFETCH(QString, typed);

        const QKeySequence old(QStringLiteral("Alt+Shift+4"));
        editor->setKeySequence(old);
        QVERIFY(clickIntoEditor());
        QSignalSpy notSupported(editor, &KeySequenceWidget::keyNotSupported);
        QSignalSpy accepted(editor, &KeySequenceWidget::keySequenceAccepted);
        // The row without a typed key has its event built here and delivered directly; sendEvent()
        // returns after the editor has handled it.
        if (typed.isEmpty()) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier);
            QApplication::sendEvent(editor, &press);
        } else {
            QVERIFY(type(typed));
        }
        // Covers both ways: the direct event has been counted already, the typed one still has to
        // arrive.
        QTRY_COMPARE(notSupported.count(), 1);
        QVERIFY(!editor->isRecording());
        QCOMPARE(editor->keySequence(), old);
        QCOMPARE(accepted.count(), 1);
    }

    // After a recording the field keeps the focus but no longer records. A key must then neither
    // change the value nor travel on to the parent widgets.
    void keysWhileIdleAreSwallowed()
    {
        editor->setKeySequence(QKeySequence(QStringLiteral("Alt+Shift+4")));
        QVERIFY(clickIntoEditor());
        QSignalSpy accepted(editor, &KeySequenceWidget::keySequenceAccepted);
        QVERIFY(type(QStringLiteral("ctrl+k")));
        QVERIFY(accepted.wait(5000));
        QVERIFY(editor->hasFocus());
        QVERIFY(!editor->isRecording());

        QSignalSpy changed(editor, &KeySequenceWidget::keySequenceChanged);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
        // A key event starts out accepted. Clearing that first makes the later check show that the
        // editor itself accepted it.
        press.ignore();
        QApplication::sendEvent(editor, &press);
        QVERIFY(press.isAccepted());
        QCOMPARE(editor->text(), QStringLiteral("Ctrl+K"));
        QCOMPARE(editor->keySequence(), QKeySequence(QStringLiteral("Ctrl+K")));
        QCOMPARE(accepted.count(), 1);
        QCOMPARE(changed.count(), 0);

        // A click records again.
        QVERIFY(clickIntoEditor());
        QVERIFY(type(QStringLiteral("alt+shift+2")));
        // Waits for a further emission; the one from Ctrl+K does not satisfy it.
        QVERIFY(accepted.wait(5000));
        QCOMPARE(editor->keySequence(), QKeySequence(QStringLiteral("Alt+Shift+2")));
    }

    // The first non-empty sequence set becomes the one that clearing returns to, and later values
    // do not replace it: after Alt+Shift+3, Alt+Shift+5 and Ctrl+F1, clearing gives Alt+Shift+3.
    void clearReturnsToTheFirstSequence()
    {
        QSignalSpy cleared(editor, &KeySequenceWidget::keySequenceCleared);
        editor->setKeySequence(QKeySequence(QStringLiteral("Alt+Shift+3")));
        editor->setKeySequence(QKeySequence(QStringLiteral("Alt+Shift+5")));
        editor->setKeySequence(QKeySequence(QStringLiteral("Ctrl+F1")));
        QCOMPARE(editor->text(), QStringLiteral("Ctrl+F1"));
        editor->clearKeySequence();
        QCOMPARE(editor->keySequence(), QKeySequence(QStringLiteral("Alt+Shift+3")));
        QCOMPARE(editor->text(), QStringLiteral("Alt+Shift+3"));
        QCOMPARE(cleared.count(), 1);
        // An empty value is shown but never becomes what clearing returns to.
        editor->setKeySequence(QKeySequence());
        QVERIFY(editor->text().isEmpty());
        // Had the empty value replaced the remembered one, this would leave the field empty.
        editor->clearKeySequence();
        QCOMPARE(editor->keySequence(), QKeySequence(QStringLiteral("Alt+Shift+3")));
    }

    // A value set while the field records ends the recording without handing out the empty
    // sequence the recording started from.
    void setWhileRecording()
    {
        const QKeySequence old(QStringLiteral("Alt+Shift+4"));
        editor->setKeySequence(old);
        QVERIFY(clickIntoEditor());
        QSignalSpy accepted(editor, &KeySequenceWidget::keySequenceAccepted);
        QSignalSpy ended(editor, &KeySequenceWidget::keySequenceEnd);
        // Ends the recording first and then takes the new value: the accepted signal carries the
        // old Alt+Shift+4, while the field ends up showing Alt+Shift+6. Someone who listens to
        // that signal alone does not learn of the new value.
        editor->setKeySequence(QKeySequence(QStringLiteral("Alt+Shift+6")));
        QVERIFY(!editor->isRecording());
        QCOMPARE(accepted.count(), 1);
        QCOMPARE(accepted.at(0).at(0).value<QKeySequence>(), old);
        QCOMPARE(ended.count(), 1);
        QCOMPARE(editor->text(), QStringLiteral("Alt+Shift+6"));
    }
};

QTEST_MAIN(TestKeySequenceWidget)
#include "tst_keysequencewidget.moc"
