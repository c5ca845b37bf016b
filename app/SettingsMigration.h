// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Moves the settings of the predecessor ("snapvaleshot" scope) into the current scope, once:
// every option, the recent uploads and the "defaltuser" credentials value. Afterwards the legacy
// scope no longer holds "defaltuser", "data" or "options", so a second run finds nothing to do.
// The application name is "Snapvale" again when this returns.
void migrateLegacySettings();
