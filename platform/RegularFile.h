// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "FileStamp.h"

#include <QIODevice>
#include <QString>

class QFile;

// Opens a file for reading only when it is a regular file, without ever waiting.
//
// Opening a FIFO for reading blocks until a writer comes, and a device may never end: a path
// checked beforehand can still be swapped for one. The file is opened without blocking, its
// kind is read from the open descriptor, and only a regular file is handed on.
class RegularFile
{
public:
    // Opens `path` on `file` for reading. On success `stamp` (when given) holds the file as it
    // was opened, before anything was read. On failure `file` stays closed and `error` (when
    // given) says why.
    // `mode` adds to reading (Unbuffered, say).
    static bool openForReading(QFile &file, const QString &path, FileStamp *stamp = nullptr,
                               QString *error = nullptr,
                               QIODevice::OpenMode mode = QIODevice::ReadOnly);
};
