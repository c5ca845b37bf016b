// SPDX-License-Identifier: GPL-3.0-or-later
// What the upload hotkey uploads.
#include "PreferencesWidget.h"

void PreferencesWidget::onUploadFilesFromShell()
{
    onUploadFile();
}
