// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <utility>
#include <vector>

// The zip archive of folder fragments that a tree listing carries (base64 in the reply).
class TreeArchive
{
public:
    // entries: (file name inside the archive, content). The archive is built in tempPath,
    // returned as bytes and removed. Returns "" and sets error on failure.
    static std::string build(const std::vector<std::pair<std::string, std::string>> &entries,
                             const std::string &tempPath, std::string &error);
};
