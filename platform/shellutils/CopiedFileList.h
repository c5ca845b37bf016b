// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

// Reads the file lists that file managers put on the clipboard and turns them into the text the
// library hands out. Paths are kept as the bytes the file system uses until the very end.
class CopiedFileList
{
public:
    enum class Format
    {
        // "copy" or "cut" on the first line, then one URI a line (GNOME, MATE, Xfce, LXDE).
        CopiedFiles,
        // RFC 2483: one URI a line, lines starting with "#" are comments (KDE and most others).
        UriList,
        // Plain text whose first line is "x-special/nautilus-clipboard", then as CopiedFiles.
        NautilusText,
    };

    // The local paths the data lists, in its order. URIs of another scheme or another machine,
    // and malformed ones, are skipped. `hostName` is this machine's name, which a file URI may
    // carry instead of an empty host.
    static std::vector<std::string> paths(Format format, const std::string &data,
                                          const std::string &hostName);

    // The absolute path a file URI names on this machine, or empty. A raw "?" or "#" (a query or
    // fragment, which file managers never write) and a path holding a zero byte give empty too.
    static std::string localPath(const std::string &uri, const std::string &hostName);

    // The paths as one UTF-16 text with ";" between them. A path that holds ";" itself, or that
    // is not valid UTF-8, would reach the reader as other paths or as another name, so it is left
    // out. Empty when nothing is left.
    static std::u16string join(const std::vector<std::string> &paths);

    // Appends `utf8` to `out` as UTF-16; false, leaving `out` as it was, when `utf8` is not
    // strictly valid UTF-8 (overlong forms, surrogates and values above U+10FFFF are refused).
    static bool appendUtf16(const std::string &utf8, std::u16string &out);
};
