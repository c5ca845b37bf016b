// SPDX-License-Identifier: GPL-3.0-or-later
#include "KeyboardMap.h"

#include <QX11Info>

#include <cstdlib>
#include <xcb/xcb.h>

#define XK_MISCELLANY
#include <X11/keysymdef.h>

namespace {

// Answers keyboard questions by asking the X server afresh on each call, so nothing here is cached
// and no call order is required. The keysym table and the modifier table are fetched in separate
// round trips and copied or folded into plain values before the replies are freed. A lock mask
// combines both: the keysym is first turned into keycodes, then those keycodes are looked up among
// the modifiers. Without a connection or a reply, the helpers return an empty mapping or 0, which
// callers see as "not found".
xcb_connection_t *connection()
{
    return QX11Info::isPlatformX11() ? QX11Info::connection() : nullptr;
}

// The core keyboard mapping: keysymsPerKeycode keysyms for every keycode from minKeycode on.
struct Mapping
{
    quint8 minKeycode = 0;
    int keysymsPerKeycode = 0;
    QVector<quint32> keysyms;

    int keycodeCount() const
    {
        return keysymsPerKeycode > 0 ? keysyms.size() / keysymsPerKeycode : 0;
    }
    quint32 at(int keycodeIndex, int level) const
    {
        // The table is flat, one run of levels per key: with 7 keysyms per keycode, key index 2 at
        // level 1 is entry 2 * 7 + 1 = 15. Indexes are the caller's to check.
        return keysyms.at(keycodeIndex * keysymsPerKeycode + level);
    }
};

Mapping readMapping()
{
    Mapping mapping;
    xcb_connection_t *c = connection();
    if (!c) {
        return mapping;
    }
    const xcb_setup_t *setup = xcb_get_setup(c);
    // Both ends count, so keycodes 8 to 255 make 248. The protocol allows no keycode below 8, so
    // the count fits the request's 8 bits.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t *reply = xcb_get_keyboard_mapping_reply(
        c, xcb_get_keyboard_mapping(c, setup->min_keycode, static_cast<uint8_t>(count)), nullptr);
    if (!reply) {
        return mapping;
    }
    mapping.minKeycode = setup->min_keycode;
    mapping.keysymsPerKeycode = reply->keysyms_per_keycode;
    const xcb_keysym_t *keysyms = xcb_get_keyboard_mapping_keysyms(reply);
    const int length = xcb_get_keyboard_mapping_keysyms_length(reply);
    mapping.keysyms.reserve(length);
    for (int i = 0; i < length; ++i) {
        mapping.keysyms.append(keysyms[i]);
    }
    std::free(reply);
    return mapping;
}

// The modifier bits each of `keycodes` is bound to, or'ed together.
quint16 modifierBitsOf(const QVector<quint8> &keys)
{
    xcb_connection_t *c = connection();
    if (!c || keys.isEmpty()) {
        return 0;
    }
    xcb_get_modifier_mapping_reply_t *reply =
        xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr);
    if (!reply) {
        return 0;
    }
    quint16 mask = 0;
    const xcb_keycode_t *keycodes = xcb_get_modifier_mapping_keycodes(reply);
    const int perModifier = reply->keycodes_per_modifier;
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int i = 0; i < perModifier; ++i) {
            // The reply holds eight rows of perModifier keycodes, Shift first. With 4 per row,
            // modifier 4 starts at entry 16 and contributes bit 0x10. A zero entry is an empty
            // slot.
            const xcb_keycode_t keycode = keycodes[modifier * perModifier + i];
            if (keycode != 0 && keys.contains(keycode)) {
                mask |= static_cast<quint16>(1u << modifier);
            }
        }
    }
    std::free(reply);
    return mask;
}

// The lowest modifier bit a key carrying `keysym` is bound to, or 0.
quint16 lockBitOf(quint32 keysym)
{
    const quint16 bits = modifierBitsOf(KeyboardMap::keycodes(keysym));
    // Isolates the lowest set bit: 0x50 gives 0x10, and 0 stays 0.
    return bits & static_cast<quint16>(-bits);
}

} // namespace

bool KeyboardMap::isAvailable()
{
    return connection() != nullptr;
}

QVector<quint8> KeyboardMap::keycodes(quint32 keysym)
{
    QVector<quint8> found;
    if (keysym == 0) {
        return found;
    }
    const Mapping mapping = readMapping();
    for (int i = 0; i < mapping.keycodeCount(); ++i) {
        if (mapping.at(i, 0) == keysym) {
            found.append(static_cast<quint8>(mapping.minKeycode + i));
        }
    }
    // Runs only when no key has the keysym at level 0, and ends at the first key found, so this
    // fallback yields at most one keycode.
    for (int i = 0; found.isEmpty() && i < mapping.keycodeCount(); ++i) {
        for (int level = 1; level < mapping.keysymsPerKeycode; ++level) {
            if (mapping.at(i, level) == keysym) {
                found.append(static_cast<quint8>(mapping.minKeycode + i));
                break;
            }
        }
    }
    return found;
}

quint32 KeyboardMap::baseKeysym(quint32 keycode)
{
    const Mapping mapping = readMapping();
    const int index = static_cast<int>(keycode) - mapping.minKeycode;
    // The subtraction is signed so that a keycode below the minimum shows up as a negative index.
    // After a failed read the key count is 0 and every index is turned away.
    if (keycode > 255 || index < 0 || index >= mapping.keycodeCount()) {
        return 0;
    }
    return mapping.at(index, 0);
}

quint16 KeyboardMap::modifiersOfKey(quint32 keycode)
{
    if (keycode == 0 || keycode > 255) {
        return 0;
    }
    return modifierBitsOf({static_cast<quint8>(keycode)});
}

quint16 KeyboardMap::numLockMask()
{
    return lockBitOf(XK_Num_Lock);
}

quint16 KeyboardMap::scrollLockMask()
{
    return lockBitOf(XK_Scroll_Lock);
}
