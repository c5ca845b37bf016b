// SPDX-License-Identifier: GPL-3.0-or-later
// The global hotkeys and the hot-keys page.
#include "PreferencesWidget.h"
#include "ui_PreferencesWidget.h"

#include <QCursor>
#include <QToolTip>

bool PreferencesWidget::shortcutEditActive() const
{
    return isVisible() && currentIndex() == 2 && shortcutRecording;
}

void PreferencesWidget::showShortcutInUseTip()
{
    QPoint at = QCursor::pos();
    if (isVisible())
        if (QWidget *focus = focusWidget())
            at = focus->mapToGlobal(QPoint(0, 0));
    QToolTip::showText(at, tr("this key sequence already in use"));
}

void PreferencesWidget::grabFullscreenShortcut()
{
    if (shortcutEditActive())
        showShortcutInUseTip();
    else
        grabFullscreen();
}

void PreferencesWidget::grabRegionShortcut()
{
    if (shortcutEditActive())
        showShortcutInUseTip();
    else
        grabRegion(false);
}

void PreferencesWidget::grabAnnotateShortcut()
{
    if (shortcutEditActive())
        showShortcutInUseTip();
    else
        grabRegion(true);
}

void PreferencesWidget::grabActiveWindowShortcut()
{
    if (shortcutEditActive())
        showShortcutInUseTip();
    else
        grabActiveWindow();
}

void PreferencesWidget::beginCaptureRegionVideoShortcut()
{
    if (shortcutEditActive())
        showShortcutInUseTip();
    else
        beginCaptureRegionVideo();
}

void PreferencesWidget::onUploadFilesFromShellShortcut()
{
    if (shortcutEditActive())
        showShortcutInUseTip();
    else
        onUploadFilesFromShell();
}
