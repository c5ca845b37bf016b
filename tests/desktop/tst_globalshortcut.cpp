// SPDX-License-Identifier: GPL-3.0-or-later
// System-wide hotkeys against the real X server: keys typed through xdotool, lock keys toggled
// on the server, and a second X client (keygrabber) holding combinations of its own.
#include "GlobalShortcut.h"
#include "HotkeyRegistrar.h"
#include "KeyGrabber.h"
#include "KeyboardMap.h"

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QVector>
#include <QX11Info>
#include <QtTest>

#include <cstdlib>
#include <xcb/xcb.h>

#define XK_MISCELLANY
#define XK_LATIN1
#include <X11/keysymdef.h>

namespace {

// Bits of the X protocol's modifier state: Shift is bit 0 and Mod1, where the Alt keys usually
// sit, is bit 3.
constexpr quint16 Shift = 1;
constexpr quint16 Alt = 8;

// The modifier and button bits the server holds now.
quint16 serverState()
{
    // Asks the server and waits for its answer, so that keys typed by xdotool count even if no
    // window of ours saw them. Without an answer the result is 0, which reads as no lock and no
    // button. The reply is allocated by xcb and has to be freed here; free() accepts null.
    xcb_connection_t *c = QX11Info::connection();
    xcb_query_pointer_reply_t *reply =
        xcb_query_pointer_reply(c, xcb_query_pointer(c, QX11Info::appRootWindow()), nullptr);
    const quint16 mask = reply ? reply->mask : 0;
    std::free(reply);
    return mask;
}

// The server's modifier mapping: keycodes per modifier, eight modifiers in a row.
struct ModifierMapping
{
    int perModifier = 0;
    QVector<quint8> keycodes;

    static ModifierMapping read()
    {
        // If the server does not answer, perModifier stays 0 and the list empty; callers must
        // check that before they write the mapping back. The keycodes lie inside the reply, so
        // they are copied before it is freed.
        ModifierMapping mapping;
        xcb_connection_t *c = QX11Info::connection();
        xcb_get_modifier_mapping_reply_t *reply =
            xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr);
        if (reply) {
            mapping.perModifier = reply->keycodes_per_modifier;
            const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(reply);
            for (int i = 0; i < 8 * mapping.perModifier; ++i) {
                mapping.keycodes.append(codes[i]);
            }
            std::free(reply);
        }
        return mapping;
    }

    bool write() const
    {
        xcb_connection_t *c = QX11Info::connection();
        // xcb reads 8 * perModifier bytes from the array, so the two fields have to fit together.
        // The server can answer and still decline, for instance while an affected key is held
        // down, hence the look at the status and not just at the reply.
        xcb_set_modifier_mapping_reply_t *reply = xcb_set_modifier_mapping_reply(
            c, xcb_set_modifier_mapping(c, static_cast<uint8_t>(perModifier), keycodes.constData()),
            nullptr);
        const bool ok = reply && reply->status == XCB_MAPPING_STATUS_SUCCESS;
        std::free(reply);
        return ok;
    }

    // The same mapping with `keycode` taken from every modifier and bound to `modifier` alone.
    ModifierMapping rebound(quint8 keycode, int modifier) const
    {
        ModifierMapping result;
        // One slot more per modifier, so there is room for the key even if the row was full. The
        // new slots start as 0, unused.
        result.perModifier = perModifier + 1;
        result.keycodes.fill(0, 8 * result.perModifier);
        for (int m = 0; m < 8; ++m) {
            int slot = 0;
            for (int i = 0; i < perModifier; ++i) {
                const quint8 code = keycodes.at(m * perModifier + i);
                // Copies the row without its gaps and without the key. `slot` ends as the number
                // of codes kept, at most the old perModifier, so the next free place is still
                // inside the longer row. With 4 per modifier before and two codes kept for
                // modifier 5, they land at 25 and 26 and the new key at 27.
                if (code != 0 && code != keycode) {
                    result.keycodes[m * result.perModifier + slot++] = code;
                }
            }
            if (m == modifier) {
                result.keycodes[m * result.perModifier + slot] = keycode;
            }
        }
        return result;
    }
};

} // namespace

// Combinations are held on the server and so outlast a single test unless given back. The
// shortcuts and grabbers are local objects for that reason: the tests use the same few
// combinations again and rely on them being released when the objects go out of scope.
class TestGlobalShortcut : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Comes first because cleanup() and serverState() use the X connection, which exists only
        // on this platform.
        QVERIFY2(QX11Info::isPlatformX11(), "needs an X server");
        QVERIFY2(KeyGrabber::xdotool({QStringLiteral("version")}), "needs xdotool");
        // Whatever ran on this display before may have left a lock on.
        cleanup();
        // The low eight bits are the modifiers, the ones above are mouse buttons. A modifier still
        // held down or locked here would change every combination typed later.
        QCOMPARE(serverState() & 0xff, 0);
    }

    // Runs after every data row too. A lock key toggles, so it is typed only while its bit is set;
    // typing it regardless would switch the lock on.
    void cleanup()
    {
        // No lock left on for the next test.
        if (serverState() & KeyboardMap::CapsLockMask) {
            KeyGrabber::type(QStringLiteral("Caps_Lock"));
        }
        if (KeyboardMap::numLockMask() && (serverState() & KeyboardMap::numLockMask())) {
            KeyGrabber::type(QStringLiteral("Num_Lock"));
        }
    }

    void activatesWithAnyLocks_data()
    {
        QTest::addColumn<QString>("sequence");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("locks");

        const QString alt3 = QStringLiteral("alt+shift+3");
        QTest::newRow("no lock") << "Alt+Shift+3" << alt3 << QStringList();
        QTest::newRow("NumLock") << "Alt+Shift+3" << alt3 << QStringList{"Num_Lock"};
        QTest::newRow("CapsLock") << "Alt+Shift+3" << alt3 << QStringList{"Caps_Lock"};
        QTest::newRow("both") << "Alt+Shift+3" << alt3 << QStringList{"Num_Lock", "Caps_Lock"};
        // The same keys as in the rows above: on the layout assumed here "#" is Shift and 3, so a
        // sequence naming the symbol has to react to the key that carries it.
        QTest::newRow("shifted symbol") << "Alt+Shift+#" << alt3 << QStringList();
        QTest::newRow("letter") << "Alt+Shift+S"
                                << "alt+shift+s" << QStringList{"Caps_Lock"};
        // The sequence is Ctrl and plus, the key typed is the plus of the keypad.
        QTest::newRow("keypad operator") << "Ctrl++"
                                         << "ctrl+KP_Add" << QStringList{"Num_Lock"};
        QTest::newRow("Print") << "Ctrl+Print"
                               << "ctrl+Print" << QStringList();
        // Qt's Meta is the key that xdotool calls super.
        QTest::newRow("function key") << "Meta+F5"
                                      << "super+F5" << QStringList();
    }

    void activatesWithAnyLocks()
    {
        QFETCH(QString, sequence);
        QFETCH(QString, typed);
        QFETCH(QStringList, locks);

        GlobalShortcut shortcut;
        // Set before the locks go on, so one registration has to serve whatever locks are switched
        // on later. A key grab on the X server matches the exact modifier state, lock bits
        // included, so a grab of the bare combination would miss the key once NumLock is on.
        QVERIFY(shortcut.setShortcut(QKeySequence(sequence)));
        QCOMPARE(shortcut.lastRefusal(), GlobalShortcut::Refusal::None);
        for (const QString &lock : locks) {
            QVERIFY(KeyGrabber::type(lock));
        }
        // The locks really are on as the server sees them.
        if (locks.contains(QStringLiteral("Num_Lock"))) {
            QVERIFY(KeyboardMap::numLockMask() != 0);
            QVERIFY(serverState() & KeyboardMap::numLockMask());
        }
        if (locks.contains(QStringLiteral("Caps_Lock"))) {
            QVERIFY(serverState() & KeyboardMap::CapsLockMask);
        }

        QSignalSpy activated(&shortcut, &GlobalShortcut::activated);
        QVERIFY(KeyGrabber::type(typed));
        QVERIFY(activated.wait(5000));
        QVERIFY(KeyGrabber::type(typed));
        // Two presses and two signals: the hotkey keeps working after it has fired once.
        QTRY_COMPARE(activated.count(), 2);
    }

    // The lock bits come from the server's modifier mapping, wherever the lock keys are bound,
    // also when they are bound anew while the hotkey is held.
    void locksBoundToOtherModifiers_data()
    {
        QTest::addColumn<quint32>("lockKeysym");
        QTest::addColumn<QString>("lockName");
        QTest::addColumn<int>("modifier");
        QTest::addColumn<bool>("boundLater");

        // Modifier 5 is Mod3, counted from Shift as 0, so the bit looked for in the server's state
        // is 1 << 5 = 32.
        QTest::newRow("ScrollLock on Mod3")
            << quint32(XK_Scroll_Lock) << "Scroll_Lock" << 5 << false;
        QTest::newRow("NumLock on Mod3") << quint32(XK_Num_Lock) << "Num_Lock" << 5 << false;
        QTest::newRow("ScrollLock bound later")
            << quint32(XK_Scroll_Lock) << "Scroll_Lock" << 5 << true;
        QTest::newRow("NumLock moved later") << quint32(XK_Num_Lock) << "Num_Lock" << 5 << true;
    }

    void locksBoundToOtherModifiers()
    {
        QFETCH(quint32, lockKeysym);
        QFETCH(QString, lockName);
        QFETCH(int, modifier);
        QFETCH(bool, boundLater);

        const QVector<quint8> lockKeys = KeyboardMap::keycodes(lockKeysym);
        QVERIFY(!lockKeys.isEmpty());
        const ModifierMapping original = ModifierMapping::read();
        // The guard below writes this mapping back, so it must have been read properly before
        // anything is changed.
        QVERIFY(original.perModifier > 0);
        const quint16 bit = static_cast<quint16>(1u << modifier);
        // Runs on every way out, also when a check fails or the test is skipped. The lock is
        // switched off first, while the key is still bound to this modifier; with the old mapping
        // back, the key might no longer clear the bit. Declared before the shortcut, so it runs
        // after the shortcut has let go of its keys.
        auto restore = qScopeGuard([&]() {
            if (serverState() & bit) {
                KeyGrabber::type(lockName);
            }
            original.write();
        });

        GlobalShortcut shortcut;
        if (boundLater) {
            QVERIFY(shortcut.setShortcut(QKeySequence(QStringLiteral("Alt+Shift+3"))));
            // The spy has to exist before the mapping is written, or the signal might be missed.
            // Waiting for it makes sure that the grabs match the new lock bit before any key is
            // typed.
            QSignalSpy regrabbed(HotkeyRegistrar::instance(), &HotkeyRegistrar::regrabbed);
            QVERIFY(original.rebound(lockKeys.first(), modifier).write());
            QVERIFY(regrabbed.wait(5000));
        } else {
            // The other order: the mapping is already changed when the shortcut is set, so the
            // first grab has to find the lock in its new place.
            QVERIFY(original.rebound(lockKeys.first(), modifier).write());
            QVERIFY(shortcut.setShortcut(QKeySequence(QStringLiteral("Alt+Shift+3"))));
        }
        QVERIFY(KeyGrabber::type(lockName));
        // Binding the key to the modifier does not by itself make it lock there. With the bit
        // unset the press below would prove nothing, hence a skip and not a pass.
        if (!(serverState() & bit)) {
            QSKIP("the server's keyboard map does not lock this modifier with the key");
        }
        QSignalSpy activated(&shortcut, &GlobalShortcut::activated);
        QVERIFY(KeyGrabber::type(QStringLiteral("alt+shift+3")));
        QVERIFY(activated.wait(5000));
    }

    // Our windows having the keyboard focus does not keep the hotkey from them.
    void activatesWhileOurWindowHasFocus()
    {
        QLineEdit field;
        field.show();
        QVERIFY(QTest::qWaitForWindowExposed(&field));
        field.activateWindow();
        QTRY_VERIFY(field.hasFocus());

        GlobalShortcut shortcut(QKeySequence(QStringLiteral("Alt+Shift+3")));
        // A constructor cannot report a refusal by its return value, but a refused shortcut is
        // left empty.
        QVERIFY(!shortcut.shortcut().isEmpty());
        QSignalSpy activated(&shortcut, &GlobalShortcut::activated);
        QVERIFY(KeyGrabber::type(QStringLiteral("alt+shift+3")));
        QVERIFY(activated.wait(5000));
        // The press went to the hotkey alone; had it reached the field as well, there would be
        // text in it.
        QVERIFY(field.text().isEmpty());
    }

    // Holding the keys down fires once, however often the keyboard repeats the key.
    void heldDownFiresOnce()
    {
        // One xdotool call with a chain of commands: press Alt, Shift and 3, hold them for 1.5 s,
        // then release them in reverse order.
        const QStringList hold{"keydown", "alt",   "keydown", "shift", "keydown", "3",     "sleep",
                               "1.5",     "keyup", "3",       "keyup", "shift",   "keyup", "alt"};
        {
            // The server does repeat a held key (another client sees every repeat).
            QStringList holdSeven = hold;
            // Replaces the character wherever it occurs in the list. Only the two key entries
            // contain a 3; a sleep time with a 3 in it would be changed too.
            holdSeven.replaceInStrings(QStringLiteral("3"), QStringLiteral("7"));
            KeyGrabber other;
            QVERIFY(other.start(XK_7, Alt | Shift));
            QVERIFY(KeyGrabber::xdotool(holdSeven));
            // Two lines from a single hold show that the key repeats within that time. Without
            // this proof, a server that does not repeat would make the check below meaningless.
            QCOMPARE(other.nextLine(), QStringLiteral("pressed"));
            QCOMPARE(other.nextLine(), QStringLiteral("pressed"));
        }

        GlobalShortcut shortcut(QKeySequence(QStringLiteral("Alt+Shift+3")));
        GlobalShortcut marker(QKeySequence(QStringLiteral("Alt+Shift+4")));
        QSignalSpy activated(&shortcut, &GlobalShortcut::activated);
        QSignalSpy markerActivated(&marker, &GlobalShortcut::activated);
        QVERIFY(KeyGrabber::xdotool(hold));
        // The marker is typed after the hold, and the server delivers key events in order. Once
        // the marker has fired, all repeats of the held key have been dealt with, and the count of
        // 1 is final. The second round below works the same way.
        QVERIFY(KeyGrabber::type(QStringLiteral("alt+shift+4")));
        QVERIFY(markerActivated.wait(5000));
        QCOMPARE(activated.count(), 1);

        // Pressed anew, it fires again.
        QVERIFY(KeyGrabber::type(QStringLiteral("alt+shift+3")));
        QVERIFY(KeyGrabber::type(QStringLiteral("alt+shift+4")));
        QTRY_COMPARE(markerActivated.count(), 2);
        QCOMPARE(activated.count(), 2);
    }

    void refusedWhenAnotherClientHoldsIt()
    {
        KeyGrabber other;
        // The other client must hold the combination before the shortcut asks for it, as the first
        // to grab a key on the server keeps it.
        QVERIFY(other.start(XK_7, Alt | Shift));

        GlobalShortcut shortcut;
        QSignalSpy activated(&shortcut, &GlobalShortcut::activated);
        QVERIFY(!shortcut.setShortcut(QKeySequence(QStringLiteral("Alt+Shift+7"))));
        // After a refusal the shortcut holds nothing, yet it still remembers which sequence was
        // refused and why, which is what the text is built from.
        QVERIFY(shortcut.shortcut().isEmpty());
        QCOMPARE(shortcut.lastRefusal(), GlobalShortcut::Refusal::InUse);
        QCOMPARE(shortcut.refusedShortcut(), QKeySequence(QStringLiteral("Alt+Shift+7")));
        QCOMPARE(shortcut.refusalText(),
                 QStringLiteral("Alt+Shift+7: this key sequence already in use"));

        // The other client keeps its key.
        QVERIFY(KeyGrabber::type(QStringLiteral("alt+shift+7")));
        QCOMPARE(other.nextLine(), QStringLiteral("pressed"));
        // Lets a key event that reached us by mistake be delivered before the count is read;
        // otherwise 0 might only mean that we had not looked yet.
        QCoreApplication::processEvents();
        QCOMPARE(activated.count(), 0);

        // A later combination that is free works, and the refusal is forgotten.
        QVERIFY(shortcut.setShortcut(QKeySequence(QStringLiteral("Alt+Shift+8"))));
        QCOMPARE(shortcut.lastRefusal(), GlobalShortcut::Refusal::None);
        QVERIFY(shortcut.refusalText().isEmpty());
    }

    // Another client holding only the NumLock variant is a refusal too, and the variants that
    // were granted before it are given back.
    void refusedVariantUndoesTheOthers()
    {
        const quint16 numLock = KeyboardMap::numLockMask();
        // With no NumLock modifier the grab below would be the plain combination, and the test
        // would say nothing about variants.
        QVERIFY(numLock != 0);
        KeyGrabber other;
        QVERIFY(other.start(XK_7, Alt | Shift | numLock));

        GlobalShortcut shortcut;
        QVERIFY(!shortcut.setShortcut(QKeySequence(QStringLiteral("Alt+Shift+7"))));
        QCOMPARE(shortcut.lastRefusal(), GlobalShortcut::Refusal::InUse);

        // The refused shortcut still exists here, so these two grabs succeed only if it gave back
        // its plain and CapsLock variants at the refusal and not just on destruction.
        KeyGrabber plain;
        QVERIFY(plain.start(XK_7, Alt | Shift));
        KeyGrabber caps;
        QVERIFY(caps.start(XK_7, Alt | Shift | KeyboardMap::CapsLockMask));
    }

    void sameCombinationTwiceInTheProgram()
    {
        GlobalShortcut first(QKeySequence(QStringLiteral("Alt+Shift+3")));
        GlobalShortcut second;
        // The X server lets one client grab the same combination twice without an error, so this
        // conflict has to be noticed within the program.
        QVERIFY(!second.setShortcut(QKeySequence(QStringLiteral("Alt+Shift+3"))));
        QCOMPARE(second.lastRefusal(), GlobalShortcut::Refusal::InUse);
        // "#" is the 3 key as well.
        QVERIFY(!second.setShortcut(QKeySequence(QStringLiteral("Alt+Shift+#"))));
        // Also when the same key is named by another of its keysyms.
        HotkeyRegistrar *registrar = HotkeyRegistrar::instance();
        // Both keysyms sit on one keycode, so comparing keysyms would not find the clash. The
        // refused keysym must not be recorded as grabbed either, which the next line checks.
        QCOMPARE(registrar->grab(XK_numbersign, Alt | Shift), HotkeyRegistrar::Outcome::HeldHere);
        QVERIFY(!registrar->isGrabbed(XK_numbersign, Alt | Shift));

        QSignalSpy activated(&first, &GlobalShortcut::activated);
        QVERIFY(KeyGrabber::type(QStringLiteral("alt+shift+3")));
        QVERIFY(activated.wait(5000));

        // Given up by the first, the combination is free for the second.
        QVERIFY(first.unsetShortcut());
        // True is returned only when there was something to give up, so the second call returns
        // false.
        QVERIFY(!first.unsetShortcut());
        QVERIFY(second.setShortcut(QKeySequence(QStringLiteral("Alt+Shift+3"))));
    }

    void disabledStaysRegisteredButSilent()
    {
        GlobalShortcut disabled(QKeySequence(QStringLiteral("Alt+Shift+3")));
        GlobalShortcut marker(QKeySequence(QStringLiteral("Alt+Shift+4")));
        QSignalSpy disabledSpy(&disabled, &GlobalShortcut::activated);
        QSignalSpy markerSpy(&marker, &GlobalShortcut::activated);

        disabled.setDisabled();
        QVERIFY(!disabled.isEnabled());
        QVERIFY(KeyGrabber::type(QStringLiteral("alt+shift+3")));
        // As in heldDownFiresOnce(), the marker typed afterwards shows that the earlier press has
        // been processed, so a count of 0 means silence and not delay.
        QVERIFY(KeyGrabber::type(QStringLiteral("alt+shift+4")));
        QVERIFY(markerSpy.wait(5000));
        QCOMPARE(disabledSpy.count(), 0);

        // Still held: nobody else can take it.
        KeyGrabber other;
        // Disabling only stops the signal; the keys stay grabbed on the server. Enabling therefore
        // needs no new setShortcut() and cannot fail because someone else was quicker.
        QVERIFY(!other.start(XK_3, Alt | Shift));

        disabled.setEnabled();
        QVERIFY(KeyGrabber::type(QStringLiteral("alt+shift+3")));
        QVERIFY(disabledSpy.wait(5000));
    }

    void releasedOnDestructionAndReplacement()
    {
        // On the heap so that the test can destroy it at a chosen point and look at the server
        // afterwards.
        auto *shortcut = new GlobalShortcut(QKeySequence(QStringLiteral("Alt+Shift+8")));
        QCOMPARE(shortcut->shortcut(), QKeySequence(QStringLiteral("Alt+Shift+8")));
        {
            // This grab must fail as long as the shortcut holds the keys. The braces around each
            // grabber end it before the next step, so that it does not stand in the way of a later
            // grab.
            KeyGrabber other;
            QVERIFY(!other.start(XK_8, Alt | Shift));
        }
        // A new sequence releases the old combination.
        QVERIFY(shortcut->setShortcut(QKeySequence(QStringLiteral("Alt+Shift+9"))));
        {
            KeyGrabber other;
            QVERIFY(other.start(XK_8, Alt | Shift));
        }
        delete shortcut;
        KeyGrabber other;
        QVERIFY(other.start(XK_9, Alt | Shift));
        QVERIFY(KeyGrabber::type(QStringLiteral("alt+shift+9")));
        // Being granted the grab is not quite enough: the key press has to reach the new holder as
        // well.
        QCOMPARE(other.nextLine(), QStringLiteral("pressed"));
    }

    void notSupported_data()
    {
        QTest::addColumn<QKeySequence>("sequence");
        // The enum travels as an int, because a test column needs a type that Qt's meta type
        // system knows.
        QTest::addColumn<int>("refusal");
        QTest::addColumn<QString>("text");

        QTest::newRow("not in the table")
            << QKeySequence(QStringLiteral("Alt+F25")) << int(GlobalShortcut::Refusal::NotSupported)
            << "Alt+F25: key not supported";
        QTest::newRow("modifier alone")
            << QKeySequence(Qt::Key_CapsLock) << int(GlobalShortcut::Refusal::NotSupported)
            << "CapsLock: key not supported";
        // setShortcut() returns false here too, as nothing is registered afterwards, but an empty
        // sequence only clears the shortcut. So there is no refusal and no text.
        QTest::newRow("empty") << QKeySequence() << int(GlobalShortcut::Refusal::None) << "";
    }

    void notSupported()
    {
        QFETCH(QKeySequence, sequence);
        QFETCH(int, refusal);
        QFETCH(QString, text);

        // Starts out holding a valid combination, so that each row also shows what becomes of the
        // old one when the new sequence cannot be used.
        GlobalShortcut shortcut(QKeySequence(QStringLiteral("Alt+Shift+3")));
        QVERIFY(!shortcut.setShortcut(sequence));
        QVERIFY(shortcut.shortcut().isEmpty());
        QCOMPARE(int(shortcut.lastRefusal()), refusal);
        QCOMPARE(shortcut.refusalText(), text);
        // The previous combination was given up.
        KeyGrabber other;
        // The shortcut is still alive, so this succeeds only if setShortcut() itself released the
        // old keys, even though it returned false.
        QVERIFY(other.start(XK_3, Alt | Shift));
    }
};

QTEST_MAIN(TestGlobalShortcut)
#include "tst_globalshortcut.moc"
