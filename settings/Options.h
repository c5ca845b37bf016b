// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RecentUpload.h"

#include <QList>
#include <QString>

// Every user option of the program and the recent uploads, moved between memory and the
// per-user settings store of the application (QSettings with no arguments).
//
// A plain value type: construction loads, destruction saves. The keys, their types and defaults
// are listed once, in Options.cpp; load and save walk that table in their own fixed orders.
class Options
{
public:
    Options();
    ~Options();
    Options(const Options &) = default;
    Options &operator=(const Options &) = default;

    // Resets the scalar options to their defaults. Hotkeys, proxy, lastUserName and the recent
    // list keep their values.
    void setDefaults();
    void load();
    void save() const;

    // Ranges numbers read from the settings are brought into (delay, quality, retryCount and
    // screencastFrameRate from 0; a negative maxRecentList reads as 20).
    static constexpr int maximumDelayMs = 60000;
    static constexpr int maximumRetryCount = 10;
    static constexpr int maximumRecentList = 1000;
    static constexpr int maximumFrameRate = 60;

    // Puts an upload at the front of the recent list, trims the list to maxRecentList and saves.
    void addRecent(const QString &name, const QString &link);

    QList<RecentUpload> recent; // newest first
    int delay;                  // milliseconds before a capture
    bool copyUrlToClipboard;
    bool deleteFile;
    bool deleteOtherFiles;
    bool startAtLogin;
    bool automaticUpload;
    bool https;
    bool urlShortener;
    bool editor;
    bool invertedSelection;
    bool captureCursor;
    bool preview;
    bool launchEditorOnClick;
    QString fullScreenKey; // hotkeys in QKeySequence's portable text; empty means the default
    QString regionKey;
    QString activeWindowKey;
    QString screencastKey;
    QString uploadKey;
    QString repeatKey;
    QString annotateKey;
    QString proxy; // empty means the system's proxy settings
    QString suffix;
    int quality; // 0 to 100
    bool mute;
    int retryCount;
    QString lastUserName;
    int maxRecentList;
    int screencastFrameRate;  // frames per second of screencasts; 0: measured at every start
    QString screencastFormat; // "flv" (the default), "mp4" or "webm"
    QString screencastSound;  // "microphone" (the default), "desktop" or "both"
    // The ScreenCast portal's token for the monitor the user chose last (Wayland sessions), so
    // that the desktop's chooser is asked once; empty before the first screencast there.
    QString screencastRestoreToken;
    // What a single click on the tray icon runs: a name of TrayClickAction ("region" by default).
    QString trayClick;

private:
    // The predecessor kept three recent links as "name|link" texts under "data/".
    void importLegacyRecent();
};
