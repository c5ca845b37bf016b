// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Moving a finished recording out of the private temporary folder.
//
// Nothing is ever lost on the way: an existing file at the target keeps its place (the moved
// file gets a free name beside it), and when the copy fails half-way the source stays and the
// partial copy goes.
class FileMove
{
public:
    // Moves `source` into `folder` under its own name, or "<base>-<n>.<suffix>" when that is
    // taken. Returns the new path, or an empty text when the file stays where it was.
    static QString moveToFolder(const QString &source, const QString &folder);

    // A path in `folder` for `fileName` that no file has yet.
    static QString freeName(const QString &folder, const QString &fileName);
};
