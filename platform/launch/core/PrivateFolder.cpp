// SPDX-License-Identifier: GPL-3.0-or-later
#include "PrivateFolder.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Both entry points end in this one inspection, which answers with the first reason for refusal.
// ensure() creates the folder beforehand and lets the mode be corrected; check() changes nothing.
std::string inspect(const std::string &path, bool tighten)
{
    struct stat st;
    // lstat, not stat: a link planted at our name must not lead us somewhere else.
    if (::lstat(path.c_str(), &st) != 0)
        return std::strerror(errno);
    if (S_ISLNK(st.st_mode))
        return "is a symbolic link";
    if (!S_ISDIR(st.st_mode))
        return "is not a directory";
    if (st.st_uid != ::geteuid())
        return "belongs to another user";
    // The mode has to match exactly, so 0500 is refused or corrected just like 0755.
    if ((st.st_mode & 0777) != 0700) {
        if (!tighten)
            return "is open to others (mode is not 0700)";
        if (::chmod(path.c_str(), 0700) != 0)
            return std::strerror(errno);
    }
    return std::string();
}

} // namespace

std::string PrivateFolder::ensure(const std::string &path)
{
    // An existing entry is no failure yet: inspect() decides whether it is acceptable.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return std::strerror(errno);
    return inspect(path, true);
}

std::string PrivateFolder::check(const std::string &path)
{
    return inspect(path, false);
}
