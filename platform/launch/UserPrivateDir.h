// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Folders that only the current user may enter.
//
// /tmp is shared by every user of the machine, so the program never writes its log, captures,
// archives or screencasts there directly: it keeps them in a folder of its own, mode 0700 and
// owned by the user. A folder at that place that is not ours (another owner, a symbolic link, not
// a directory) is never used; a fresh folder with a unique name takes its place.
class UserPrivateDir
{
public:
    // The program's private temporary folder, created on first use, e.g. /tmp/snapvale-1000.
    static QString temporaryFolder();

    // The user's private runtime folder (XDG_RUNTIME_DIR) when it is safe, else the temporary one.
    static QString runtimeFolder();

    // Makes sure `path` is a directory owned by the user with mode 0700: creates it when missing
    // and tightens its mode when it is ours but too open (`PrivateFolder::ensure`). Returns false
    // when `path` is not ours or cannot be made; `error` then says why.
    static bool ensure(const QString &path, QString *error = nullptr);
};
