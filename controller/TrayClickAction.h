// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

// What a single click on the tray icon runs, as stored in the settings ("tray/click") and
// offered on the preferences page. A double click keeps its own meaning (the window).
class TrayClickAction
{
public:
    // The stored names keep their meaning across versions: add new ones at the end.
    enum class Kind
    {
        Region,      // "region": draw a region and upload it (the default)
        FullScreen,  // "full": the whole desktop
        Window,      // "window": the active window
        Annotate,    // "annotate": draw a region and open it in the editor
        Preferences, // "preferences": the preferences window
        Nothing,     // "nothing": a single click does nothing
    };

    // The stored names, in the order of the preferences field's entries.
    static QStringList names();
    // What the preferences field shows for each name, same order.
    static QStringList labels();
    // Outside text: anything but a known name (in any case, with blanks around) is the default.
    static Kind forName(const QString &name);
    static QString name(Kind kind);
};
