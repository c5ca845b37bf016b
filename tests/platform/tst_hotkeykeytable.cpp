// SPDX-License-Identifier: GPL-3.0-or-later
// The hotkey table on plain values: toolkit keys and modifiers to X keysyms and modifier bits.
#include "HotkeyKeyTable.h"

#include <QKeySequence>
#include <QtTest>

#include <X11/XF86keysym.h>
#define XK_MISCELLANY
#define XK_LATIN1
#include <X11/keysymdef.h>

// Checks HotkeyKeyTable by comparing its results with the constants of the X headers, without a
// connection to an X server. The first test looks up single keys, the second takes whole key
// combinations apart into keysym and modifier bits, and the third converts modifiers in both
// directions. A keysym of 0 stands for a key that has no entry, and it makes the whole combination
// invalid. Each test reads its rows from the data function of the same name.
class TestHotkeyKeyTable : public QObject
{
    Q_OBJECT

private slots:
    void keysym_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<quint32>("keysym");

        // Letters give the lower-case keysym although Qt names them by the capital: Key_A is 0x41
        // and XK_a is 0x61. Shift is told by the modifier bits, not by the keysym.
        QTest::newRow("A") << int(Qt::Key_A) << quint32(XK_a);
        QTest::newRow("Z") << int(Qt::Key_Z) << quint32(XK_z);
        QTest::newRow("0") << int(Qt::Key_0) << quint32(XK_0);
        QTest::newRow("9") << int(Qt::Key_9) << quint32(XK_9);
        QTest::newRow("F1") << int(Qt::Key_F1) << quint32(XK_F1);
        QTest::newRow("F24") << int(Qt::Key_F24) << quint32(XK_F24);
        QTest::newRow("Space") << int(Qt::Key_Space) << quint32(XK_space);
        QTest::newRow("Escape") << int(Qt::Key_Escape) << quint32(XK_Escape);
        QTest::newRow("Tab") << int(Qt::Key_Tab) << quint32(XK_Tab);
        // Qt reports Shift+Tab as a key of its own, Backtab. It is the same physical key, so both
        // rows expect XK_Tab.
        QTest::newRow("Backtab") << int(Qt::Key_Backtab) << quint32(XK_Tab);
        QTest::newRow("Backspace") << int(Qt::Key_Backspace) << quint32(XK_BackSpace);
        QTest::newRow("Return") << int(Qt::Key_Return) << quint32(XK_Return);
        // Qt's Enter is the keypad's key, yet it shares the keysym of Return instead of
        // XK_KP_Enter.
        QTest::newRow("Enter") << int(Qt::Key_Enter) << quint32(XK_Return);
        QTest::newRow("Insert") << int(Qt::Key_Insert) << quint32(XK_Insert);
        QTest::newRow("Delete") << int(Qt::Key_Delete) << quint32(XK_Delete);
        QTest::newRow("Pause") << int(Qt::Key_Pause) << quint32(XK_Pause);
        QTest::newRow("Print") << int(Qt::Key_Print) << quint32(XK_Print);
        QTest::newRow("Clear") << int(Qt::Key_Clear) << quint32(XK_Clear);
        QTest::newRow("Home") << int(Qt::Key_Home) << quint32(XK_Home);
        QTest::newRow("End") << int(Qt::Key_End) << quint32(XK_End);
        QTest::newRow("Left") << int(Qt::Key_Left) << quint32(XK_Left);
        QTest::newRow("Up") << int(Qt::Key_Up) << quint32(XK_Up);
        QTest::newRow("Right") << int(Qt::Key_Right) << quint32(XK_Right);
        QTest::newRow("Down") << int(Qt::Key_Down) << quint32(XK_Down);
        // Prior and Next are the X names for page up and page down.
        QTest::newRow("PageUp") << int(Qt::Key_PageUp) << quint32(XK_Prior);
        QTest::newRow("PageDown") << int(Qt::Key_PageDown) << quint32(XK_Next);
        // The operators are the keypad's keys.
        QTest::newRow("+") << int(Qt::Key_Plus) << quint32(XK_KP_Add);
        QTest::newRow(",") << int(Qt::Key_Comma) << quint32(XK_KP_Separator);
        QTest::newRow("-") << int(Qt::Key_Minus) << quint32(XK_KP_Subtract);
        QTest::newRow("/") << int(Qt::Key_Slash) << quint32(XK_KP_Divide);
        // Shifted digit symbols are their digit keys; * is the 8 key, not the keypad's.
        QTest::newRow("!") << int(Qt::Key_Exclam) << quint32(XK_1);
        QTest::newRow("@") << int(Qt::Key_At) << quint32(XK_2);
        QTest::newRow("#") << int(Qt::Key_NumberSign) << quint32(XK_3);
        QTest::newRow("$") << int(Qt::Key_Dollar) << quint32(XK_4);
        QTest::newRow("%") << int(Qt::Key_Percent) << quint32(XK_5);
        // The pairs are fixed in the table and do not follow the keyboard layout in use: here &
        // belongs to 6 and the apostrophe to 7.
        QTest::newRow("&") << int(Qt::Key_Ampersand) << quint32(XK_6);
        QTest::newRow("'") << int(Qt::Key_Apostrophe) << quint32(XK_7);
        QTest::newRow("*") << int(Qt::Key_Asterisk) << quint32(XK_8);
        QTest::newRow("(") << int(Qt::Key_ParenLeft) << quint32(XK_9);
        QTest::newRow(")") << int(Qt::Key_ParenRight) << quint32(XK_0);
        QTest::newRow("VolumeDown") << int(Qt::Key_VolumeDown) << quint32(XF86XK_AudioLowerVolume);
        QTest::newRow("VolumeMute") << int(Qt::Key_VolumeMute) << quint32(XF86XK_AudioMute);
        QTest::newRow("VolumeUp") << int(Qt::Key_VolumeUp) << quint32(XF86XK_AudioRaiseVolume);
        QTest::newRow("MediaPlay") << int(Qt::Key_MediaPlay) << quint32(XF86XK_AudioPlay);
        QTest::newRow("MediaStop") << int(Qt::Key_MediaStop) << quint32(XF86XK_AudioStop);
        QTest::newRow("MediaPrevious") << int(Qt::Key_MediaPrevious) << quint32(XF86XK_AudioPrev);
        QTest::newRow("MediaNext") << int(Qt::Key_MediaNext) << quint32(XF86XK_AudioNext);
        // Not in the table.
        QTest::newRow("F25") << int(Qt::Key_F25) << quint32(0);
        // Modifier and lock keys give 0, so they cannot be the main key of a hotkey.
        QTest::newRow("CapsLock") << int(Qt::Key_CapsLock) << quint32(0);
        QTest::newRow("Shift") << int(Qt::Key_Shift) << quint32(0);
        QTest::newRow("Period") << int(Qt::Key_Period) << quint32(0);
        QTest::newRow("Launch0") << int(Qt::Key_Launch0) << quint32(0);
        QTest::newRow("unknown") << int(Qt::Key_unknown) << quint32(0);
        // A key of 0, as an empty combination has, gives 0 as well.
        QTest::newRow("none") << 0 << quint32(0);
    }

    void keysym()
    {
        QFETCH(int, key);
        QFETCH(quint32, keysym);
        // The expected value comes from the X headers, so a wrong number in the table cannot agree
        // with itself.
        QCOMPARE(HotkeyKeyTable::keysym(key), keysym);
    }

    void combination_data()
    {
        QTest::addColumn<QKeySequence>("sequence");
        QTest::addColumn<quint32>("keysym");
        QTest::addColumn<quint16>("modifiers");

        // The modifier column holds the X mask bits: Shift is 1, Control 4, Alt 8 and Meta 64. Alt
        // and Shift together make 9.
        QTest::newRow("Alt+Shift+3")
            << QKeySequence(QStringLiteral("Alt+Shift+3")) << quint32(XK_3) << quint16(1 | 8);
        QTest::newRow("Ctrl+Print")
            << QKeySequence(QStringLiteral("Ctrl+Print")) << quint32(XK_Print) << quint16(4);
        QTest::newRow("Meta+S") << QKeySequence(QStringLiteral("Meta+S")) << quint32(XK_s)
                                << quint16(64);
        // 1, 4, 8 and 64 add up to 77, the largest mask a combination can give here.
        QTest::newRow("all four") << QKeySequence(QStringLiteral("Meta+Ctrl+Alt+Shift+F12"))
                                  << quint32(XK_F12) << quint16(1 | 4 | 8 | 64);
        // A key alone is a valid combination with a mask of 0.
        QTest::newRow("no modifier")
            << QKeySequence(QStringLiteral("Pause")) << quint32(XK_Pause) << quint16(0);
        // The keypad flag only says where the key is; it is no modifier of the combination.
        QTest::newRow("keypad flag")
            << QKeySequence(int(Qt::KeypadModifier | Qt::AltModifier) | Qt::Key_Plus)
            << quint32(XK_KP_Add) << quint16(8);
        // The symbol leads to its digit key, so this row gives the same keysym and mask as
        // Alt+Shift+3.
        QTest::newRow("shifted symbol")
            << QKeySequence(QStringLiteral("Alt+Shift+#")) << quint32(XK_3) << quint16(1 | 8);
        // The mask is 0 too, although Alt alone would give 8: without a keysym no modifiers are
        // handed out.
        QTest::newRow("not in table")
            << QKeySequence(QStringLiteral("Alt+F25")) << quint32(0) << quint16(0);
        // A QKeySequence may hold several combinations pressed in turn. The test passes on the
        // first, so Ctrl+B leaves no trace in the result.
        QTest::newRow("only the first combination")
            << QKeySequence(QStringLiteral("Ctrl+A, Ctrl+B")) << quint32(XK_a) << quint16(4);
    }

    void combination()
    {
        QFETCH(QKeySequence, sequence);
        QFETCH(quint32, keysym);
        QFETCH(quint16, modifiers);
        // sequence[0] is the first combination, its key and modifiers in one value.
        const HotkeyKeyTable::Native native = HotkeyKeyTable::fromCombination(sequence[0]);
        QCOMPARE(native.keysym, keysym);
        QCOMPARE(native.modifiers, modifiers);
        // Validity hangs on the keysym alone, since a mask of 0 is also what a key without
        // modifiers has.
        QCOMPARE(native.isValid(), keysym != 0);
    }

    void modifiers_data()
    {
        QTest::addColumn<int>("toolkit");
        QTest::addColumn<quint16>("mask");

        // No modifiers must give 0 and 0 must give none, so the empty case also survives the way
        // there and back.
        QTest::newRow("none") << int(Qt::NoModifier) << quint16(0);
        QTest::newRow("Shift") << int(Qt::ShiftModifier) << quint16(1);
        QTest::newRow("Control") << int(Qt::ControlModifier) << quint16(4);
        QTest::newRow("Alt") << int(Qt::AltModifier) << quint16(8);
        QTest::newRow("Meta") << int(Qt::MetaModifier) << quint16(64);
        QTest::newRow("all") << int(Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier |
                                    Qt::MetaModifier)
                             << quint16(1 | 4 | 8 | 64);
    }

    // Both ways; lock and other bits have no toolkit flag.
    void modifiers()
    {
        QFETCH(int, toolkit);
        QFETCH(quint16, mask);
        QCOMPARE(HotkeyKeyTable::modifierMask(Qt::KeyboardModifiers(toolkit)), mask);
        QCOMPARE(int(HotkeyKeyTable::toolkitModifiers(mask)), toolkit);
        // The added bits are Lock, Mod2, Mod3, Mod5 and the first pointer button, which X may
        // report along with a key press. They must drop out: for the last row 77 becomes 511, and
        // the result is still the four flags.
        QCOMPARE(int(HotkeyKeyTable::toolkitModifiers(mask | 2 | 16 | 32 | 128 | 256)), toolkit);
    }
};

// The table works on plain values, so no application object or event loop is needed.
QTEST_APPLESS_MAIN(TestHotkeyKeyTable)
#include "tst_hotkeykeytable.moc"
