// SPDX-License-Identifier: GPL-3.0-or-later
#include "HotkeyRegistrar.h"

#include "KeyboardMap.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPointer>
#include <QTimer>
#include <QX11Info>

#include <cstdlib>
#include <xcb/xcb.h>

#include <X11/XKBlib.h>

namespace {

xcb_connection_t *connection()
{
    return QX11Info::isPlatformX11() ? QX11Info::connection() : nullptr;
}

// Every distinct combination of the given lock bits, including none.
QVector<quint16> lockCombinations(const QVector<quint16> &locks)
{
    QVector<quint16> combinations{0};
    for (quint16 lock : locks) {
        if (lock == 0) {
            continue;
        }
        const int count = combinations.size();
        for (int i = 0; i < count; ++i) {
            const quint16 combined = combinations.at(i) | lock;
            if (!combinations.contains(combined)) {
                combinations.append(combined);
            }
        }
    }
    return combinations;
}

// The modifier bits a key event's state carries (buttons and the keyboard group left out).
constexpr quint16 CoreModifierBits = 0xff;

// How long after a press of a held key its next auto-repeat press may come, in milliseconds: the
// keyboard's repeat delay with room to spare.
quint32 repeatWindow()
{
    unsigned int delay = 0;
    unsigned int interval = 0;
    Display *display = QX11Info::display();
    if (!display || !XkbGetAutoRepeatRate(display, XkbUseCoreKbd, &delay, &interval)) {
        return 1000;
    }
    return qMax(delay, interval) + 250;
}

} // namespace

HotkeyRegistrar *HotkeyRegistrar::instance()
{
    static QPointer<HotkeyRegistrar> registrar;
    if (!registrar && connection() && QCoreApplication::instance()) {
        registrar = new HotkeyRegistrar(QCoreApplication::instance());
    }
    return registrar;
}

HotkeyRegistrar::HotkeyRegistrar(QObject *parent) : QObject(parent)
{
    xcb_connection_t *c = connection();
    static const char xkbName[] = "XKEYBOARD";
    xcb_query_extension_reply_t *xkb =
        xcb_query_extension_reply(c, xcb_query_extension(c, sizeof xkbName - 1, xkbName), nullptr);
    if (xkb && xkb->present) {
        xkbEventBase = xkb->first_event;
    }
    std::free(xkb);
    QCoreApplication::instance()->installNativeEventFilter(this);
}

HotkeyRegistrar::~HotkeyRegistrar()
{
    // The grabs end with the connection; by the time the application deletes its children the
    // connection may already be closed, so nothing is sent here.
    if (QCoreApplication::instance()) {
        QCoreApplication::instance()->removeNativeEventFilter(this);
    }
}

int HotkeyRegistrar::indexOf(quint32 keysym, quint16 modifiers) const
{
    for (int i = 0; i < grabs.size(); ++i) {
        if (grabs.at(i).keysym == keysym && grabs.at(i).modifiers == modifiers) {
            return i;
        }
    }
    return -1;
}

bool HotkeyRegistrar::isGrabbed(quint32 keysym, quint16 modifiers) const
{
    return indexOf(keysym, modifiers) >= 0;
}

HotkeyRegistrar::Outcome HotkeyRegistrar::grab(quint32 keysym, quint16 modifiers)
{
    xcb_connection_t *c = connection();
    if (!c) {
        return Outcome::NoServer;
    }
    // The server would let this client grab the same combination twice (the second grab just
    // replaces the first), so two hotkeys of this program on one key are caught here, also
    // when they name the key by different keysyms.
    if (isGrabbed(keysym, modifiers)) {
        return Outcome::HeldHere;
    }
    const QVector<quint8> keycodes = KeyboardMap::keycodes(keysym);
    for (const Grab &held : qAsConst(grabs)) {
        for (quint8 keycode : keycodes) {
            if (held.modifiers == modifiers && held.keycodes.contains(keycode)) {
                return Outcome::HeldHere;
            }
        }
    }
    Grab wanted;
    wanted.keysym = keysym;
    wanted.modifiers = modifiers;
    const Outcome outcome = take(wanted);
    if (outcome != Outcome::Grabbed) {
        return outcome;
    }
    grabs.append(wanted);
    return Outcome::Grabbed;
}

HotkeyRegistrar::Outcome HotkeyRegistrar::take(Grab &grab) const
{
    xcb_connection_t *c = connection();
    if (!c) {
        return Outcome::NoServer;
    }
    grab.keycodes.clear();
    grab.lockVariants.clear();
    grab.lockBits = 0;
    grab.keycodes = KeyboardMap::keycodes(grab.keysym);
    if (grab.keycodes.isEmpty()) {
        return Outcome::NoKey;
    }
    QVector<quint16> locks;
    for (quint16 lock :
         {KeyboardMap::CapsLockMask, KeyboardMap::numLockMask(), KeyboardMap::scrollLockMask()}) {
        // A lock bound to a bit the combination itself uses cannot be told apart from it.
        if (lock != 0 && !(lock & grab.modifiers)) {
            locks.append(lock);
            grab.lockBits |= lock;
        }
    }
    grab.lockVariants = lockCombinations(locks);

    const xcb_window_t root = QX11Info::appRootWindow();
    struct Sent
    {
        quint8 keycode;
        quint16 variant;
        xcb_void_cookie_t cookie;
    };
    QVector<Sent> sent;
    for (quint8 keycode : qAsConst(grab.keycodes)) {
        for (quint16 variant : qAsConst(grab.lockVariants)) {
            // Without owner events the presses always come for the root window, also while one
            // of our own windows has the focus.
            sent.append({keycode, variant,
                         xcb_grab_key_checked(c, 0, root, grab.modifiers | variant, keycode,
                                              XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)});
        }
    }
    // Every reply is collected, so no error is left for the event stream; then a partial grab
    // is undone.
    bool refused = false;
    QVector<Sent> taken;
    for (const Sent &request : qAsConst(sent)) {
        if (xcb_generic_error_t *error = xcb_request_check(c, request.cookie)) {
            refused = true;
            std::free(error);
        } else {
            taken.append(request);
        }
    }
    if (refused) {
        for (const Sent &request : qAsConst(taken)) {
            xcb_ungrab_key(c, request.keycode, root, grab.modifiers | request.variant);
        }
        xcb_flush(c);
        // Nothing is held, so releasing this grab later sends nothing.
        grab.keycodes.clear();
        return Outcome::Refused;
    }
    return Outcome::Grabbed;
}

void HotkeyRegistrar::release(const Grab &grab) const
{
    xcb_connection_t *c = connection();
    if (!c) {
        return;
    }
    const xcb_window_t root = QX11Info::appRootWindow();
    for (quint8 keycode : grab.keycodes) {
        for (quint16 variant : grab.lockVariants) {
            xcb_ungrab_key(c, keycode, root, grab.modifiers | variant);
        }
    }
    xcb_flush(c);
}

void HotkeyRegistrar::ungrab(quint32 keysym, quint16 modifiers)
{
    const int index = indexOf(keysym, modifiers);
    if (index < 0) {
        return;
    }
    release(grabs.at(index));
    grabs.remove(index);
}

bool HotkeyRegistrar::isKeyboardMapChange(const void *message) const
{
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    const quint8 type = event->response_type & 0x7f;
    if (type == XCB_MAPPING_NOTIFY) {
        return reinterpret_cast<const xcb_mapping_notify_event_t *>(event)->request !=
               XCB_MAPPING_POINTER;
    }
    // All keyboard extension events share one code; the second byte tells them apart. New
    // keyboard (0) and map (1) notifications change keys or modifier bindings.
    const quint8 xkbType = reinterpret_cast<const quint8 *>(event)[1];
    return xkbEventBase != 0 && type == xkbEventBase && (xkbType == 0 || xkbType == 1);
}

void HotkeyRegistrar::regrabAll()
{
    regrabPending = false;
    for (Grab &grab : grabs) {
        release(grab);
        if (take(grab) != Outcome::Grabbed) {
            qWarning("Hotkey lost after a keyboard map change: keysym 0x%x, modifiers 0x%x",
                     grab.keysym, grab.modifiers);
        }
    }
    emit regrabbed();
}

bool HotkeyRegistrar::isRepeat(quint8 keycode, quint32 time)
{
    // With detectable auto-repeat a repeat is a press without a release in between; without
    // it, the server sends a release with the very time of the repeated press.
    const bool held = keycode == heldKeycode && (!heldReleased || releaseTime == time);
    const bool repeat = held && quint32(time - heldTime) <= repeatWindow();
    heldKeycode = keycode;
    heldTime = time;
    heldReleased = false;
    return repeat;
}

void HotkeyRegistrar::noteRelease(quint8 keycode, quint32 time)
{
    if (keycode == heldKeycode) {
        heldReleased = true;
        releaseTime = time;
    }
}

bool HotkeyRegistrar::nativeEventFilter(const QByteArray &eventType, void *message, long *)
{
    if (grabs.isEmpty() || eventType != "xcb_generic_event_t") {
        return false;
    }
    if (isKeyboardMapChange(message)) {
        // One change comes as several notifications; grab again once they are all in. The
        // toolkit needs them as well, so they are not consumed.
        if (!regrabPending) {
            regrabPending = true;
            QTimer::singleShot(0, this, &HotkeyRegistrar::regrabAll);
        }
        return false;
    }
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    const quint8 type = event->response_type & 0x7f;
    if (type == XCB_KEY_RELEASE) {
        // Whatever window of ours it is for.
        const auto *key = reinterpret_cast<const xcb_key_release_event_t *>(event);
        noteRelease(key->detail, key->time);
        return false;
    }
    if (type != XCB_KEY_PRESS) {
        return false;
    }
    const auto *key = reinterpret_cast<const xcb_key_press_event_t *>(event);
    if (key->event != QX11Info::appRootWindow()) {
        return false;
    }
    for (const Grab &grab : qAsConst(grabs)) {
        const quint16 state = key->state & CoreModifierBits & ~grab.lockBits;
        if (state == grab.modifiers && grab.keycodes.contains(key->detail)) {
            // Copied: a slot may ungrab and so change the list.
            const quint32 keysym = grab.keysym;
            const quint16 modifiers = grab.modifiers;
            if (!isRepeat(key->detail, key->time)) {
                emit pressed(keysym, modifiers);
            }
            return true;
        }
    }
    return false;
}
