// SPDX-License-Identifier: GPL-3.0-or-later
#include "HotkeyKeyTable.h"

#include <X11/XF86keysym.h>
#define XK_MISCELLANY
#define XK_LATIN1
#include <X11/keysymdef.h>

// Translates between Qt's key and modifier values and those of X11 by fixed rules, without asking
// the server. fromCombination() splits a combined value and sends its parts through keysym() and
// modifierMask(); toolkitModifiers() goes the other way for modifiers. Letters, digits and
// function keys are computed from their offset in a contiguous range, and the remaining keys are
// listed one by one. A keysym of 0 means that the key is not supported, and Native::isValid()
// relies on it.
quint32 HotkeyKeyTable::keysym(int key)
{
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        // The unshifted keysym: the letter keys' first level.
        return XK_a + static_cast<quint32>(key - Qt::Key_A);
    }
    if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        return XK_0 + static_cast<quint32>(key - Qt::Key_0);
    }
    // Both ranges run without gaps, so F5 is XK_F1 + 4.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) {
        return XK_F1 + static_cast<quint32>(key - Qt::Key_F1);
    }
    switch (key) {
    case Qt::Key_Space:
        return XK_space;
    case Qt::Key_Escape:
        return XK_Escape;
    case Qt::Key_Tab:
    // Qt reports Shift+Tab as Backtab, while the physical key is still Tab; the Shift flag travels
    // separately in the modifiers.
    case Qt::Key_Backtab:
        return XK_Tab;
    case Qt::Key_Backspace:
        return XK_BackSpace;
    // Key_Enter is the keypad's key in Qt, yet it shares the main Return key's keysym here.
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return XK_Return;
    case Qt::Key_Insert:
        return XK_Insert;
    case Qt::Key_Delete:
        return XK_Delete;
    case Qt::Key_Pause:
        return XK_Pause;
    case Qt::Key_Print:
        return XK_Print;
    case Qt::Key_Clear:
        return XK_Clear;
    case Qt::Key_Home:
        return XK_Home;
    case Qt::Key_End:
        return XK_End;
    case Qt::Key_Left:
        return XK_Left;
    case Qt::Key_Up:
        return XK_Up;
    case Qt::Key_Right:
        return XK_Right;
    case Qt::Key_Down:
        return XK_Down;
    case Qt::Key_PageUp:
        return XK_Prior;
    case Qt::Key_PageDown:
        return XK_Next;
    case Qt::Key_Plus:
        return XK_KP_Add;
    case Qt::Key_Comma:
        return XK_KP_Separator;
    case Qt::Key_Minus:
        return XK_KP_Subtract;
    case Qt::Key_Slash:
        return XK_KP_Divide;
    // Only the key is replaced: Ctrl+Shift+! becomes XK_1 with Shift and Control still in the
    // mask.
    case Qt::Key_Exclam:
        return XK_1;
    case Qt::Key_At:
        return XK_2;
    case Qt::Key_NumberSign:
        return XK_3;
    case Qt::Key_Dollar:
        return XK_4;
    case Qt::Key_Percent:
        return XK_5;
    case Qt::Key_Ampersand:
        return XK_6;
    case Qt::Key_Apostrophe:
        return XK_7;
    case Qt::Key_Asterisk:
        return XK_8;
    case Qt::Key_ParenLeft:
        return XK_9;
    case Qt::Key_ParenRight:
        return XK_0;
    case Qt::Key_VolumeDown:
        return XF86XK_AudioLowerVolume;
    case Qt::Key_VolumeMute:
        return XF86XK_AudioMute;
    case Qt::Key_VolumeUp:
        return XF86XK_AudioRaiseVolume;
    case Qt::Key_MediaPlay:
        return XF86XK_AudioPlay;
    case Qt::Key_MediaStop:
        return XF86XK_AudioStop;
    case Qt::Key_MediaPrevious:
        return XF86XK_AudioPrev;
    case Qt::Key_MediaNext:
        return XF86XK_AudioNext;
    default:
        return 0;
    }
}

// Control and Shift together give 0x04 | 0x01 = 0x05.
quint16 HotkeyKeyTable::modifierMask(Qt::KeyboardModifiers modifiers)
{
    quint16 mask = 0;
    if (modifiers & Qt::ShiftModifier) {
        mask |= ShiftMask;
    }
    if (modifiers & Qt::ControlModifier) {
        mask |= ControlMask;
    }
    if (modifiers & Qt::AltModifier) {
        mask |= AltMask;
    }
    if (modifiers & Qt::MetaModifier) {
        mask |= MetaMask;
    }
    return mask;
}

// Lock bits in an event's state drop out: 0x06, Control with Caps Lock, comes back as Control
// alone.
Qt::KeyboardModifiers HotkeyKeyTable::toolkitModifiers(quint16 mask)
{
    Qt::KeyboardModifiers modifiers;
    if (mask & ShiftMask) {
        modifiers |= Qt::ShiftModifier;
    }
    if (mask & ControlMask) {
        modifiers |= Qt::ControlModifier;
    }
    if (mask & AltMask) {
        modifiers |= Qt::AltModifier;
    }
    if (mask & MetaMask) {
        modifiers |= Qt::MetaModifier;
    }
    return modifiers;
}

HotkeyKeyTable::Native HotkeyKeyTable::fromCombination(int combination)
{
    Native native;
    // Qt keeps the modifier flags in the high bits, above the key codes, so clearing them leaves
    // the plain key.
    native.keysym = keysym(combination & ~int(Qt::KeyboardModifierMask));
    // For an unknown key the modifiers stay 0, so all invalid results compare equal.
    if (native.keysym != 0) {
        native.modifiers =
            modifierMask(Qt::KeyboardModifiers(combination & int(Qt::KeyboardModifierMask)));
    }
    return native;
}
