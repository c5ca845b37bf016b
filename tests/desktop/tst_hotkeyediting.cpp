// SPDX-License-Identifier: GPL-3.0-or-later
// A hotkey edited the way the hot-keys page does it: the key editor records a combination, the
// global shortcut takes it, and a refused combination leaves the editor empty.
#include "GlobalShortcut.h"
#include "KeyGrabber.h"
#include "KeySequenceWidget.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

#define XK_LATIN1
#include <X11/keysymdef.h>

// Gives each test a fresh page with a key editor, a button and a shortcut holding Alt+Shift+3, and
// wires the editor's accepted signal to the shortcut. record() clicks into the editor, types keys
// and waits for that signal; the handler from init() has run by then, so a test can compare
// editor, shortcut and tip at once. A refused combination shows up as an empty editor and a text
// in tip.
class TestHotkeyEditing : public QObject
{
    Q_OBJECT

private:
    // Owns the editor, the button and the shortcut through their parent, so the raw pointers below
    // are good between init() and cleanup().
    std::unique_ptr<QWidget> page;
    KeySequenceWidget *editor = nullptr;
    GlobalShortcut *shortcut = nullptr;
    // Refusal text left by the handler in init(). A successful change does not clear it, so a test
    // that records twice has to clear it in between.
    QString tip;

    // True means the editor finished a recording, not that the shortcut took the result: Escape
    // and refused combinations return true as well. The checks run in order, so no keys are typed
    // unless the click started a recording.
    bool record(const QString &keys)
    {
        QSignalSpy accepted(editor, &KeySequenceWidget::keySequenceAccepted);
        QTest::mouseClick(editor, Qt::LeftButton, Qt::NoModifier, QPoint(10, 5));
        return editor->isRecording() && KeyGrabber::type(keys) && accepted.wait(5000);
    }

private slots:
    void init()
    {
        page = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(page.get());
        editor = new KeySequenceWidget(page.get());
        auto *button = new QPushButton(QStringLiteral("Reset to defaults"), page.get());
        layout->addWidget(editor);
        layout->addWidget(button);
        // Keeps the focus off the editor, so that the click in record() is what brings it there.
        button->setFocus();
        shortcut = new GlobalShortcut(page.get());
        QVERIFY(shortcut->setShortcut(QKeySequence(QStringLiteral("Alt+Shift+3"))));
        // Filled in before the connection below is made, so this value does not pass through the
        // handler.
        editor->setKeySequence(shortcut->shortcut());
        tip.clear();
        connect(editor, &KeySequenceWidget::keySequenceAccepted, this,
                [this](const QKeySequence &sequence) {
                    if (!shortcut->setShortcut(sequence)) {
                        editor->setKeySequence(QKeySequence());
                        tip = shortcut->refusalText();
                    }
                });
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        // Typed keys go to the active window, so no test may start before the page is active.
        page->activateWindow();
        QTRY_VERIFY(page->isActiveWindow());
    }

    // Deletes the shortcut along with the page; the next init() registers Alt+Shift+3 again.
    void cleanup() { page.reset(); }

    // An X key grab matches the modifier state exactly, locks included, so a hotkey grabbed for
    // Alt+Shift alone would stay silent while NumLock is on.
    void recordedCombinationRuns_data()
    {
        QTest::addColumn<QString>("lock");
        QTest::newRow("no lock") << QString();
        QTest::newRow("NumLock") << QStringLiteral("Num_Lock");
    }

    void recordedCombinationRuns()
    {
        QFETCH(QString, lock);

        QVERIFY(record(QStringLiteral("alt+shift+5")));
        QCOMPARE(shortcut->shortcut(), QKeySequence(QStringLiteral("Alt+Shift+5")));
        QCOMPARE(editor->text(), QStringLiteral("Alt+Shift+5"));
        QVERIFY(tip.isEmpty());

        if (!lock.isEmpty()) {
            QVERIFY(KeyGrabber::type(lock));
        }
        // A failing check returns from the test early; typing the lock key a second time here
        // switches it off on that way out too.
        auto unlock = qScopeGuard([&]() {
            if (!lock.isEmpty()) {
                KeyGrabber::type(lock);
            }
        });
        QSignalSpy activated(shortcut, &GlobalShortcut::activated);
        QVERIFY(KeyGrabber::type(QStringLiteral("alt+shift+5")));
        QVERIFY(activated.wait(5000));

        // The old combination is free again.
        KeyGrabber other;
        // 1 | 8 is Shift and Mod1 in X's modifier mask, the Alt+Shift of the old combination.
        QVERIFY(other.start(XK_3, 1 | 8));
    }

    void escapeKeepsTheOldCombination()
    {
        // Escape hands the old sequence to the handler, which sets Alt+Shift+3 on the shortcut
        // once more; typing it below shows that it still runs.
        QVERIFY(record(QStringLiteral("Escape")));
        QCOMPARE(editor->text(), QStringLiteral("Alt+Shift+3"));
        QCOMPARE(shortcut->shortcut(), QKeySequence(QStringLiteral("Alt+Shift+3")));
        QSignalSpy activated(shortcut, &GlobalShortcut::activated);
        QVERIFY(KeyGrabber::type(QStringLiteral("alt+shift+3")));
        QVERIFY(activated.wait(5000));
    }

    // While the field records, the keyboard is the field's: a combination another hotkey of the
    // program holds is recorded, not run, and then refused; its own combination is taken back.
    void combinationOfAnotherHotkeyIsRefused()
    {
        GlobalShortcut region(QKeySequence(QStringLiteral("Alt+Shift+4")));
        QSignalSpy regionActivated(&region, &GlobalShortcut::activated);

        QVERIFY(record(QStringLiteral("alt+shift+4")));
        QVERIFY(editor->text().isEmpty());
        QCOMPARE(tip, QStringLiteral("Alt+Shift+4: this key sequence already in use"));
        QCOMPARE(regionActivated.count(), 0);
        QCOMPARE(region.shortcut(), QKeySequence(QStringLiteral("Alt+Shift+4")));

        tip.clear();
        QVERIFY(record(QStringLiteral("alt+shift+3")));
        QCOMPARE(shortcut->shortcut(), QKeySequence(QStringLiteral("Alt+Shift+3")));
        QVERIFY(tip.isEmpty());
    }

    void combinationHeldElsewhereIsRefused()
    {
        KeyGrabber other;
        QVERIFY(other.start(XK_7, 1 | 8));

        QVERIFY(record(QStringLiteral("alt+shift+7")));
        QVERIFY(editor->text().isEmpty());
        QVERIFY(editor->keySequence().isEmpty());
        // The refusal does not bring back Alt+Shift+3: the shortcut is left with no combination at
        // all.
        QVERIFY(shortcut->shortcut().isEmpty());
        QCOMPARE(tip, QStringLiteral("Alt+Shift+7: this key sequence already in use"));

        // The other client keeps its key.
        QVERIFY(KeyGrabber::type(QStringLiteral("alt+shift+7")));
        QCOMPARE(other.nextLine(), QStringLiteral("pressed"));
    }
};

QTEST_MAIN(TestHotkeyEditing)
#include "tst_hotkeyediting.moc"
