// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlainPath.h"

#include <vector>

// Resolves paths purely as text. clean() splits at "/", keeps the parts that matter on a stack and
// joins them again; absolute() puts the base in front of a relative path and leaves the rest to
// clean(). folderOf() and fileName() cut at the last "/" without cleaning first.
std::string PlainPath::clean(const std::string &path)
{
    if (path.empty())
        return path;
    const bool rooted = path[0] == '/';
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string part = path.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            // "/a/../../b" becomes "/b", while "a/../../b" becomes "../b". A kept ".." is not
            // popped by the next one, so "../.." stays whole.
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (!rooted)
                parts.push_back(part); // above a relative start: kept, it means something
            // above the root is the root
            continue;
        }
        parts.push_back(part);
    }
    std::string out = rooted ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out += '/';
        out += parts[i];
    }
    // Only a relative path can end up empty here, such as "a/..", which means the current folder.
    if (out.empty())
        out = ".";
    return out;
}

std::string PlainPath::absolute(const std::string &path, const std::string &base)
{
    if (!path.empty() && path[0] == '/')
        return clean(path);
    if (path.empty())
        return clean(base);
    return clean(base + '/' + path);
}

std::string PlainPath::folderOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string PlainPath::fileName(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
