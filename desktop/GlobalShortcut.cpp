// SPDX-License-Identifier: GPL-3.0-or-later
#include "GlobalShortcut.h"

#include "HotkeyKeyTable.h"
#include "HotkeyRegistrar.h"

#include <QDebug>

// Turns a key sequence into one grab on the registrar, and the registrar's pressed() signal into
// activated(). setShortcut() drops the old grab, translates the first combination to a native
// keysym and modifiers, and then either stores all three or records a refusal. A non-empty
// sequence is the mark that a grab is held: unsetShortcut() and onPressed() both test it, so
// sequence, keysym and modifiers must change together.
GlobalShortcut::GlobalShortcut(QObject *parent) : QObject(parent) {}

GlobalShortcut::GlobalShortcut(const QKeySequence &shortcut, QObject *parent) : QObject(parent)
{
    setShortcut(shortcut);
}

GlobalShortcut::~GlobalShortcut()
{
    unsetShortcut();
}

QString GlobalShortcut::inUseText()
{
    return QStringLiteral("this key sequence already in use");
}

QString GlobalShortcut::notSupportedText()
{
    return QStringLiteral("key not supported");
}

QString GlobalShortcut::refusalText() const
{
    if (refusal == Refusal::None) {
        return QString();
    }
    const QString words = refusal == Refusal::InUse ? inUseText() : notSupportedText();
    return refused.toString(QKeySequence::NativeText) + QStringLiteral(": ") + words;
}

bool GlobalShortcut::setShortcut(const QKeySequence &shortcut)
{
    // Runs before the empty check, so an empty sequence switches the hotkey off: the result is
    // false, but refusal stays None.
    unsetShortcut();
    refusal = Refusal::None;
    refused = QKeySequence();
    if (shortcut.isEmpty()) {
        return false;
    }
    const QKeySequence combination(shortcut[0]);
    const HotkeyKeyTable::Native native = HotkeyKeyTable::fromCombination(shortcut[0]);
    HotkeyRegistrar::Outcome outcome = HotkeyRegistrar::Outcome::NoKey;
    if (native.isValid()) {
        // Fetched and connected on first need. The QPointer turns null if the registrar is
        // destroyed, and the next call then fetches and connects again.
        if (!registrar) {
            registrar = HotkeyRegistrar::instance();
            if (registrar) {
                connect(registrar, &HotkeyRegistrar::pressed, this, &GlobalShortcut::onPressed);
            }
        }
        outcome = registrar ? registrar->grab(native.keysym, native.modifiers)
                            : HotkeyRegistrar::Outcome::NoServer;
    }
    switch (outcome) {
    case HotkeyRegistrar::Outcome::Grabbed:
        sequence = combination;
        keysym = native.keysym;
        modifiers = native.modifiers;
        return true;
    case HotkeyRegistrar::Outcome::Refused:
    case HotkeyRegistrar::Outcome::HeldHere:
        refusal = Refusal::InUse;
        break;
    case HotkeyRegistrar::Outcome::NoKey:
        refusal = Refusal::NotSupported;
        break;
    case HotkeyRegistrar::Outcome::NoServer:
        refusal = Refusal::NoServer;
        break;
    }
    refused = combination;
    qWarning().noquote() << "QxtGlobalShortcut failed to register:"
                         << combination.toString(QKeySequence::PortableText);
    return false;
}

bool GlobalShortcut::unsetShortcut()
{
    if (sequence.isEmpty()) {
        return false;
    }
    if (registrar) {
        registrar->ungrab(keysym, modifiers);
    }
    sequence = QKeySequence();
    keysym = 0;
    modifiers = 0;
    return true;
}

void GlobalShortcut::setEnabled(bool enable)
{
    // Only onPressed() looks at this flag. The grab stays in place, so a disabled hotkey still
    // keeps its combination from other programs.
    enabled = enable;
}

void GlobalShortcut::setDisabled(bool disable)
{
    enabled = !disable;
}

void GlobalShortcut::onPressed(quint32 pressedKeysym, quint16 pressedModifiers)
{
    if (enabled && !sequence.isEmpty() && pressedKeysym == keysym &&
        pressedModifiers == modifiers) {
        emit activated();
    }
}
