// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>
#include <QTextStream>

// `snapvale --install-keybindings`: binds the capture commands to keys in the desktops that
// keep the keys to themselves, after the user agreed on the terminal.
//
// sway: an include file of the program's own ($XDG_CONFIG_HOME/sway/config.d/snapvale.conf);
// the user's configuration is never edited, only told how to include the file. GNOME: custom
// keybindings in its settings (gsettings). A combination the user's configuration already binds
// is left out, and a file at the include file's place that the program did not write is left
// alone.
class KeyBindingInstaller
{
public:
    // `program`: the command the desktop runs ("snapvale", or the full path of this one).
    // `keys`: the user's hotkeys in portable text (see KeyBindingPlan::bindings). Asks on `in`,
    // reports on `out`. Returns the process's exit code: 0 done or declined, 1 nothing could be
    // written.
    static int run(const QString &program, const QStringList &keys, QTextStream &in,
                   QTextStream &out);

    // The program as a desktop's key binding names it: the bare file name when that name on the
    // PATH is `executable`, otherwise `executable`'s absolute path.
    static QString programForBindings(const QString &executable);

    // Where the sway include file goes.
    static QString swayIncludePath();
};
