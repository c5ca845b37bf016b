// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScreencastSoundPlan.h"

#include <QCoreApplication>

namespace {

// Turns a sound choice and two found-or-not flags into a plan: which sources to record and which
// notice to show. The choice is read through normalised() in both wants functions, and decide()
// builds on those, so they agree on odd values. The file-local tr() looks texts up in the
// "ScreencastSoundPlan" context, as the class is no QObject with a tr() of its own.
QString tr(const char *text)
{
    return QCoreApplication::translate("ScreencastSoundPlan", text);
}

} // namespace

QStringList ScreencastSoundPlan::choices()
{
    return {QStringLiteral("microphone"), QStringLiteral("desktop"), QStringLiteral("both")};
}

QString ScreencastSoundPlan::normalised(const QString &choice)
{
    // Blanks and case are dropped before the lookup: " Both " gives "both", while an empty text
    // gives the first choice.
    const QString c = choice.trimmed().toLower();
    return choices().contains(c) ? c : choices().first();
}

bool ScreencastSoundPlan::wantsMicrophone(const QString &choice)
{
    // Compared with the other single source, so that "both" passes here and in wantsDesktopSound()
    // alike.
    return normalised(choice) != QLatin1String("desktop");
}

bool ScreencastSoundPlan::wantsDesktopSound(const QString &choice)
{
    return normalised(choice) != QLatin1String("microphone");
}

ScreencastSoundPlan ScreencastSoundPlan::decide(const QString &choice, bool microphoneFound,
                                                bool desktopSoundFound)
{
    ScreencastSoundPlan plan;
    const bool wantMicrophone = wantsMicrophone(choice);
    const bool wantDesktop = wantsDesktopSound(choice);
    plan.microphone = wantMicrophone && microphoneFound;
    plan.desktopSound = wantDesktop && desktopSoundFound;
    // Missing means wanted and not found. "both" with only desktop sound found sets desktopSound
    // alone and gives the notice about recording the desktop sound only; "desktop" without a
    // microphone gives no notice.
    const bool microphoneMissing = wantMicrophone && !microphoneFound;
    const bool desktopMissing = wantDesktop && !desktopSoundFound;
    if (microphoneMissing && desktopMissing)
        plan.notice = tr("No microphone or desktop sound found: recording without sound");
    else if (microphoneMissing)
        plan.notice = plan.desktopSound
                          ? tr("No microphone found: recording the desktop sound only")
                          : tr("No microphone found: recording without sound");
    else if (desktopMissing)
        plan.notice = plan.microphone ? tr("No desktop sound found: recording the microphone only")
                                      : tr("No desktop sound found: recording without sound");
    return plan;
}
