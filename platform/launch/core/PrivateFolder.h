// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

// Whether a folder is one only the current user may enter: a directory, not a symbolic link,
// owned by the effective user, mode 0700. A folder at a wanted place that is not ours (another
// owner, a link, not a directory) is never used, as /tmp and the runtime folder's parent are
// shared with others.
//
// Each call answers with an empty text when the folder may be used, else with why not.
class PrivateFolder
{
public:
    // Creates `path` (mode 0700) when missing and tightens its mode when it is ours but too open.
    static std::string ensure(const std::string &path);
    // Looks only: a missing folder or one with any other mode is refused, nothing is changed.
    static std::string check(const std::string &path);
};
