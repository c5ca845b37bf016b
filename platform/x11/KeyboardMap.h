// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QVector>
#include <QtGlobal>

// The X server's keyboard map as it is now: which keys carry a keysym, what a key shows without
// modifiers, and which modifier bits the lock keys are bound to. Every call reads the server, so a
// layout switched in between is seen.
class KeyboardMap
{
public:
    // False when the program does not run on an X server.
    static bool isAvailable();

    // The keycodes whose unshifted keysym is `keysym`. When no key has it there, the first key
    // that has it on another level (so a keysym only reached with Shift still finds its key).
    // Empty when no key produces it.
    static QVector<quint8> keycodes(quint32 keysym);

    // The keysym a key produces without modifiers in the first group; 0 for an unknown key.
    static quint32 baseKeysym(quint32 keycode);

    // The modifier bits a key is bound to in the modifier mapping (0 for an ordinary key).
    static quint16 modifiersOfKey(quint32 keycode);

    // The modifier bit the server sets while NumLock (or ScrollLock) is on, read from the modifier
    // mapping; 0 when the key is bound to no modifier. CapsLock is always the Lock bit.
    static quint16 numLockMask();
    static quint16 scrollLockMask();
    static constexpr quint16 CapsLockMask = 1u << 1;
};
