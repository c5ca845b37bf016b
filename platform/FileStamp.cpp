// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileStamp.h"

#include <QFile>

#include <sys/stat.h>

namespace {

FileStamp::Kind kindOf(mode_t mode)
{
    if (S_ISREG(mode))
        return FileStamp::Kind::Regular;
    if (S_ISDIR(mode))
        return FileStamp::Kind::Directory;
    return FileStamp::Kind::Special;
}

qint64 nanoseconds(const struct timespec &time)
{
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

} // namespace

// The fields are filled from one stat record: a private helper keeps the two factories alike.
struct FileStampReader
{
    static FileStamp fromStat(const struct stat &st)
    {
        FileStamp stamp;
        stamp.fileKind = kindOf(st.st_mode);
        stamp.device = st.st_dev;
        stamp.inode = st.st_ino;
        stamp.fileSize = st.st_size;
        stamp.modifiedNs = nanoseconds(st.st_mtim);
        // The status change time moves with every write and every rename onto the name, and
        // unlike the modification time it cannot be set back by a program.
        stamp.changedNs = nanoseconds(st.st_ctim);
        return stamp;
    }
};

FileStamp FileStamp::of(const QString &path)
{
    struct stat st;
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return FileStamp();
    return FileStampReader::fromStat(st);
}

FileStamp FileStamp::ofDescriptor(int fd)
{
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0)
        return FileStamp();
    return FileStampReader::fromStat(st);
}

bool FileStamp::operator==(const FileStamp &other) const
{
    return isValid() && fileKind == other.fileKind && device == other.device &&
           inode == other.inode && fileSize == other.fileSize && modifiedNs == other.modifiedNs &&
           changedNs == other.changedNs;
}
