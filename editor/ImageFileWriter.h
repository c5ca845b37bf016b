// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QString>

// Writes a finished picture to the file a user named, and says why when it cannot.
//
// The file type follows the name's suffix; a type the toolkit cannot write is refused before
// anything is touched. The picture goes to a temporary file beside the target that replaces it
// only once complete, so a failed write never leaves a truncated file nor harms one that was
// there.
class ImageFileWriter
{
public:
    // Empty on success, else the reason in the user's words.
    static QString write(const QImage &image, const QString &path, int quality = -1);
    // Whether a file with this name's suffix can be written ("png", "jpg", ...).
    static bool canWrite(const QString &path);
};
