// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QVector>

// System-wide hotkeys on the X server: passive key grabs on the root window, and the key presses
// they bring, read from the application's X event stream. One registrar serves the whole
// program; a hotkey is a keysym with a core modifier mask (see HotkeyKeyTable).
//
// A hotkey is grabbed on every key that carries its keysym, and for every combination of the
// CapsLock, NumLock and ScrollLock bits, so it works whatever locks are on. The server refuses a
// grab that another client holds; the refusal is checked before grab() returns, and a hotkey is
// either grabbed in all its variants or in none.
//
// Holding a hotkey down fires it once: the key's auto-repeat presses are recognised and dropped.
//
// Grabs name keycodes, so when the keyboard map changes (another layout, keys or lock keys bound
// anew) every hotkey is grabbed again on the keys that now carry its keysym.
class HotkeyRegistrar : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    enum class Outcome
    {
        Grabbed,
        NoKey,    // no key of the current keyboard map produces the keysym
        Refused,  // another X client holds the combination
        HeldHere, // this program already has the combination as another hotkey
        NoServer, // not running on an X server
    };

    // The program's registrar, created on first use as a child of the application; null when
    // the program does not run on an X server.
    static HotkeyRegistrar *instance();

    ~HotkeyRegistrar() override;

    Outcome grab(quint32 keysym, quint16 modifiers);
    // Releases a hotkey grab() took; nothing happens for one it does not hold.
    void ungrab(quint32 keysym, quint16 modifiers);
    bool isGrabbed(quint32 keysym, quint16 modifiers) const;

    bool nativeEventFilter(const QByteArray &eventType, void *message, long *result) override;

signals:
    // A grabbed hotkey was pressed (whatever lock keys were on).
    void pressed(quint32 keysym, quint16 modifiers);
    // The hotkeys were grabbed again after a change of the keyboard map.
    void regrabbed();

private:
    explicit HotkeyRegistrar(QObject *parent);

    struct Grab
    {
        quint32 keysym = 0;
        quint16 modifiers = 0;
        QVector<quint8> keycodes;
        // The lock bits grabbed alongside; also what key events may carry on top of modifiers.
        QVector<quint16> lockVariants;
        quint16 lockBits = 0;
    };

    int indexOf(quint32 keysym, quint16 modifiers) const;
    // Grabs `grab` on the keys and with the lock bits of the current keyboard map, filling in
    // those; all or nothing.
    Outcome take(Grab &grab) const;
    void release(const Grab &grab) const;
    bool isKeyboardMapChange(const void *message) const;
    void regrabAll();
    // Whether a press of a grabbed key is the auto-repeat of the previous one, and keeps track.
    bool isRepeat(quint8 keycode, quint32 time);
    void noteRelease(quint8 keycode, quint32 time);

    QVector<Grab> grabs;
    // The first event code of the keyboard extension, whose map notifications the toolkit
    // selects; 0 without the extension.
    quint8 xkbEventBase = 0;
    bool regrabPending = false;

    // The grabbed key pressed last and whether its release was seen since. A release is seen
    // while the grab (or a window of ours) has the keyboard; should one go elsewhere, a press
    // longer after the last one than the repeat delay is a new press again.
    quint8 heldKeycode = 0;
    quint32 heldTime = 0;
    bool heldReleased = true;
    quint32 releaseTime = 0;
};
