// SPDX-License-Identifier: GPL-3.0-or-later
// Hotkeys and the key editor where there is no X server (the offscreen platform): shortcuts are
// refused and say why, and the editor records the toolkit's own key events.
#include "GlobalShortcut.h"
#include "KeySequenceWidget.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

class TestHotkeysNoServer : public QObject
{
    Q_OBJECT

private slots:
    void shortcutIsRefused()
    {
        GlobalShortcut shortcut;
        QTest::ignoreMessage(QtWarningMsg, "QxtGlobalShortcut failed to register: Alt+Shift+3");
        QVERIFY(!shortcut.setShortcut(QKeySequence(QStringLiteral("Alt+Shift+3"))));
        QVERIFY(shortcut.shortcut().isEmpty());
        QCOMPARE(shortcut.lastRefusal(), GlobalShortcut::Refusal::NoServer);
        QCOMPARE(shortcut.refusalText(), QStringLiteral("Alt+Shift+3: key not supported"));
        QVERIFY(!shortcut.unsetShortcut());
    }

    void editorRecordsToolkitKeys()
    {
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *editorWidget =
            new KeySequenceWidget(QKeySequence(QStringLiteral("Alt+Shift+3")), QString(), &window);
        auto *button = new QPushButton(QStringLiteral("Reset to defaults"), &window);
        layout->addWidget(editorWidget);
        layout->addWidget(button);
        button->setFocus();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        KeySequenceWidget &editor = *editorWidget;
        QVERIFY(!editor.isRecording());

        QSignalSpy accepted(&editor, &KeySequenceWidget::keySequenceAccepted);
        QSignalSpy started(&editor, &KeySequenceWidget::keySequenceStart);
        // Recording goes on without the keyboard: keys still reach the focused field.
        QTest::ignoreMessage(
            QtWarningMsg, "Failed to grab the keyboard! Most likely qt's nograb option is active");
        editor.startRecording();
        QCOMPARE(started.count(), 1);
        QVERIFY(editor.isRecording());

        // Key events as the window system sends them: the state is the one before the event.
        const auto send = [&editor](QEvent::Type type, int key, Qt::KeyboardModifiers state) {
            QKeyEvent event(type, key, state);
            QApplication::sendEvent(&editor, &event);
        };
        send(QEvent::KeyPress, Qt::Key_Control, Qt::NoModifier);
        QCOMPARE(editor.text(), QStringLiteral("Ctrl+..."));
        send(QEvent::KeyPress, Qt::Key_Alt, Qt::ControlModifier);
        QCOMPARE(editor.text(), QStringLiteral("Ctrl+Alt+..."));
        send(QEvent::KeyRelease, Qt::Key_Alt, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(editor.text(), QStringLiteral("Ctrl+..."));
        send(QEvent::KeyRelease, Qt::Key_Control, Qt::ControlModifier);
        QVERIFY(editor.text().isEmpty());
        QVERIFY(editor.isRecording());

        QTest::keyClick(&editor, Qt::Key_F7, Qt::MetaModifier | Qt::ShiftModifier);
        QCOMPARE(accepted.count(), 1);
        QCOMPARE(editor.keySequence(), QKeySequence(QStringLiteral("Meta+Shift+F7")));
        QVERIFY(!editor.isRecording());
    }
};

QTEST_MAIN(TestHotkeysNoServer)
#include "tst_hotkeysnoserver.moc"
