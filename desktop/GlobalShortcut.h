// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QKeySequence>
#include <QObject>
#include <QPointer>
#include <QString>

class HotkeyRegistrar;

// One system-wide hotkey: while it holds a key sequence, pressing that combination anywhere on
// the desktop emits activated(). Only the sequence's first combination counts, and only keys of
// the hotkey table (letters, digits, function keys, editing and media keys, ...) can be used.
//
// A combination another program already holds, or another hotkey of this program, is refused:
// setShortcut() returns false, the object then holds no sequence, and lastRefusal(),
// refusedShortcut() and refusalText() say what happened until the next setShortcut().
class GlobalShortcut : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool enabled READ isEnabled WRITE setEnabled)

public:
    enum class Refusal
    {
        None,
        InUse,        // held by another program or by another hotkey of this one
        NotSupported, // not in the hotkey table, or no key of the keyboard produces it
        NoServer,     // the desktop offers no way to register hotkeys (not an X server)
    };

    explicit GlobalShortcut(QObject *parent = nullptr);
    explicit GlobalShortcut(const QKeySequence &shortcut, QObject *parent = nullptr);
    // Releases the grab, so the combination is free for other programs again.
    ~GlobalShortcut() override;

    QKeySequence shortcut() const { return sequence; }

    // Releases the current combination first, then registers the new one. False when the
    // combination was refused or the sequence is empty; the object then holds no sequence.
    bool setShortcut(const QKeySequence &shortcut);
    // Releases the current combination; false when there was none.
    bool unsetShortcut();

    // A disabled shortcut keeps its combination but does not emit activated().
    bool isEnabled() const { return enabled; }

    Refusal lastRefusal() const { return refusal; }
    QKeySequence refusedShortcut() const { return refused; }
    // The refused combination and why, for a tool tip on the hot-keys page, e.g.
    // "Alt+Shift+7: this key sequence already in use"; empty when nothing was refused.
    QString refusalText() const;

    static QString inUseText();
    static QString notSupportedText();

public slots:
    void setEnabled(bool enabled = true);
    void setDisabled(bool disabled = true);

signals:
    void activated();

private:
    void onPressed(quint32 keysym, quint16 modifiers);

    QKeySequence sequence;
    quint32 keysym = 0;
    quint16 modifiers = 0;
    bool enabled = true;
    Refusal refusal = Refusal::None;
    QKeySequence refused;
    QPointer<HotkeyRegistrar> registrar;
};
