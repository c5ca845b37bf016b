// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

// File paths on plain bytes, resolved by their text alone: no link is followed and the file
// system is not asked. They read as the toolkit's QDir::cleanPath and QDir::absoluteFilePath do,
// except that ".." above the root is the root, as for the file system (the toolkit keeps
// "/../a"); the launch's Qt classes use these, so the `snapvale` command and the program name a
// file alike.
class PlainPath
{
public:
    // "//" becomes "/", "." parts go, ".." takes the part before it away ("/.." is "/"), and
    // no "/" ends a path other than "/" itself. A relative path keeps the ".." parts it cannot
    // resolve.
    static std::string clean(const std::string &path);
    // `path` as it is when absolute, else `path` below the absolute folder `base`; cleaned.
    static std::string absolute(const std::string &path, const std::string &base);
    // Everything before the last "/" ("/" for a path right below the root; "." when there is no
    // "/").
    static std::string folderOf(const std::string &path);
    // Everything after the last "/".
    static std::string fileName(const std::string &path);
};
