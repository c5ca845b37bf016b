// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <Qt>
#include <QtGlobal>

// Turns a toolkit key combination into what the X server grabs: a keysym and a core modifier
// mask. Only the keys in the table can be hotkeys. Some keys deliberately land on other keys: the
// shifted digit symbols (!, @, #, $, %, &, ', *, (, )) stand for their digit keys, and +, ,, - and
// / for the keypad operators, so that a combination names the same physical key whatever the layout
// prints on it.
class HotkeyKeyTable
{
public:
    // Core modifier bits as the X server reports them in key events; Alt is Mod1 and the
    // Meta (Super, "Windows") key Mod4, as in every standard keyboard map.
    static constexpr quint16 ShiftMask = 1u << 0;
    static constexpr quint16 ControlMask = 1u << 2;
    static constexpr quint16 AltMask = 1u << 3;
    static constexpr quint16 MetaMask = 1u << 6;

    struct Native
    {
        quint32 keysym = 0;
        quint16 modifiers = 0;
        bool isValid() const { return keysym != 0; }
        bool operator==(const Native &other) const
        {
            return keysym == other.keysym && modifiers == other.modifiers;
        }
    };

    // The keysym for a toolkit key (Qt::Key), 0 when the key is not in the table.
    static quint32 keysym(int key);

    // The X mask for the Shift, Control, Alt and Meta flags; other flags (keypad) do not count.
    static quint16 modifierMask(Qt::KeyboardModifiers modifiers);

    // The inverse: the toolkit flags for an X modifier mask (other bits do not count).
    static Qt::KeyboardModifiers toolkitModifiers(quint16 mask);

    // One combination (a key or'ed with modifier flags, as a key sequence holds it); invalid
    // when its key is not in the table.
    static Native fromCombination(int combination);
};
