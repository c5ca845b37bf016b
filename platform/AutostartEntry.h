// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Starting the program when the user logs in: an XDG autostart entry "snapvale.desktop" in the
// user's autostart folder ($XDG_CONFIG_HOME/autostart).
//
// Turning it off keeps the file and marks it Hidden=true, which the desktop treats as deleted;
// turning it on again rewrites it whole.
class AutostartEntry
{
public:
    static QString path();
    // `executable`: what the entry runs, an absolute path.
    static bool apply(bool enabled, const QString &executable);
    // True when the entry exists and is not hidden.
    static bool isEnabled();
    // The entry's text for an executable; the path is quoted as the desktop-entry format asks.
    static QString contents(bool enabled, const QString &executable);
};
