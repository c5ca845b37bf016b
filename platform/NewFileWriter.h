// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <functional>

class QIODevice;

// Writes a file that did not exist before, whole or not at all.
//
// The content goes to a hidden temporary file beside the target first; only once it was written
// completely is it given its name. Giving it the name never replaces a file: when the wanted
// name is taken (already, or by another program meanwhile) the next free "<base>-<n>.<suffix>"
// is taken instead. A write that fails (a full disk, a folder without write permission, content
// that cannot be encoded) leaves nothing behind, not even the temporary file.
class NewFileWriter
{
public:
    // Writes the content to the open device; false when it could not.
    using Content = std::function<bool(QIODevice &device)>;

    struct Result
    {
        // The path written, empty when nothing was.
        QString path;
        // Why nothing was written.
        QString error;
        bool ok() const { return !path.isEmpty(); }
    };

    // How many numbered names are tried after the wanted one before giving up.
    static constexpr int maxAlternatives = 9999;

    // Writes `content` at `path`, or at the first free numbered name beside it. The folder is
    // made when missing.
    static Result write(const QString &path, const Content &content);

    // "<folder>/<base>-<n>.<suffix>" for "<folder>/<base>.<suffix>"; the suffix is what follows
    // the last dot of the file name ("Screen shot 9.05.07 AM.png" -> "Screen shot 9.05.07
    // AM-1.png").
    static QString numbered(const QString &path, int n);
};
