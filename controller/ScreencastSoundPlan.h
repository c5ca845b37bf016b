// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

// What a screencast records for sound, decided before it starts from the user's choice
// ("screencast/sound": "microphone", "desktop" or "both") and the sources this machine has now,
// and what the user is told when a chosen source is missing.
class ScreencastSoundPlan
{
public:
    // The stored values, in the order of the preferences field.
    static QStringList choices();
    // An unknown stored value means "microphone", the program's original sound.
    static QString normalised(const QString &choice);
    static bool wantsMicrophone(const QString &choice);
    static bool wantsDesktopSound(const QString &choice);

    static ScreencastSoundPlan decide(const QString &choice, bool microphoneFound,
                                      bool desktopSoundFound);

    bool microphone = false;
    bool desktopSound = false;
    // Empty when everything chosen is there.
    QString notice;

    bool hasSound() const { return microphone || desktopSound; }
};
