// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

// Key bindings for desktops that keep the keys to themselves (Wayland sessions of sway, GNOME
// and others): each capture command is a command line the desktop runs for a key. This class
// only decides texts; writing them is KeyBindingInstaller's.
//
// Keys are given in the toolkit's portable text ("Alt+Shift+3"), as the options store them.
class KeyBindingPlan
{
public:
    struct Binding
    {
        QString title; // what the key does, for people
        QString verb;  // "--full"
        QString keys;  // portable text, "Alt+Shift+3"
    };

    // The capture commands a desktop can bind, with their keys: the hotkeys the user set in
    // `keys` (portable texts in the order full screen, region, window, annotate, record; an
    // empty or missing one takes the default).
    static QVector<Binding> bindings(const QStringList &keys = QStringList());

    // The command a desktop runs for `verb`: "snapvale --full". A program path with characters a
    // shell would read is quoted.
    static QString command(const QString &program, const QString &verb);

    // sway's spelling of a key combination: "Alt+Shift+3" gives "Mod1+Shift+3", Ctrl gives
    // Control, Meta gives Mod4.
    static QString swayKeys(const QString &portable);

    // GNOME's accelerator text: "Alt+Shift+3" gives "<Alt><Shift>3".
    static QString gnomeAccelerator(const QString &portable);

    // The desktop portals' spelling of keys: "Alt+Shift+3" gives
    // "ALT+SHIFT+3", Ctrl gives CTRL, Meta gives LOGO, a letter is its lower-case key name.
    static QString portalTrigger(const QString &portable);

    // A combination in one spelling for comparing: modifiers in a fixed order, lower case,
    // Alt/Mod1, Meta/Super/Mod4, Ctrl/Control made one.
    static QString normalized(const QString &keys);

    // The combinations a sway configuration text binds with bindsym (comments and flags such
    // as --release left out), normalised.
    static QStringList swayBoundKeys(const QString &configText);

    // The include file for sway: one bindsym per binding whose keys are not in `taken`
    // (normalised); the ones left out are named in `skipped`. It starts with `marker()`.
    static QString swayInclude(const QString &program, const QVector<Binding> &bindings,
                               const QStringList &taken, QStringList *skipped = nullptr);

    // The first line of every include file the program writes; a file without it is the user's.
    static QString marker();
};
