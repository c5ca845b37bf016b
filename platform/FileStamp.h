// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>

// What a file is at one moment, as far as deciding "is this still the file I read?" goes: which
// file (device and inode), how long, and when its content last changed (to the nanosecond).
//
// Deleting a user's file after its upload is only safe when the file is byte for byte what went
// up. Taken before the file is read and compared again just before deleting, an equal stamp
// says that nobody wrote to it in between, and that it was not replaced by another file of the
// same name.
class FileStamp
{
public:
    enum class Kind
    {
        // Nothing there, or it could not be examined (no permission, a name that cannot be
        // spelled on this file system).
        Missing,
        Regular,
        Directory,
        // A FIFO, socket or device: reading it may block or never end, so it is never packed or
        // uploaded.
        Special,
    };

    // The file at `path`, following a symbolic link to what it points to.
    static FileStamp of(const QString &path);
    // The file open on the descriptor `fd`.
    static FileStamp ofDescriptor(int fd);

    Kind kind() const { return fileKind; }
    bool isValid() const { return fileKind != Kind::Missing; }
    qint64 size() const { return fileSize; }

    // Equal only for two valid stamps of the same file, unchanged: a missing file is never
    // "the same".
    bool operator==(const FileStamp &other) const;
    bool operator!=(const FileStamp &other) const { return !(*this == other); }

private:
    friend struct FileStampReader;

    Kind fileKind = Kind::Missing;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 fileSize = 0;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;
};
