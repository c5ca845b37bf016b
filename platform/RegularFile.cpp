// SPDX-License-Identifier: GPL-3.0-or-later
#include "RegularFile.h"

#include <QCoreApplication>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

// Opens the path with the system call, judges the open descriptor and only then hands it to the
// QFile, which closes it from then on. Until that hand-over succeeds, the failure branches here
// must close the descriptor themselves.
bool RegularFile::openForReading(QFile &file, const QString &path, FileStamp *stamp, QString *error,
                                 QIODevice::OpenMode mode)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    // O_NOCTTY keeps a terminal at this path from becoming the controlling terminal; O_CLOEXEC
    // keeps the descriptor out of programs started later.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    const FileStamp opened = FileStamp::ofDescriptor(fd);
    if (opened.kind() != FileStamp::Kind::Regular) {
        ::close(fd);
        return fail(QCoreApplication::translate("RegularFile", "not a regular file"));
    }
    // Reads of a regular file never wait anyway; the descriptor goes back to plain blocking mode
    // for the toolkit.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (!file.open(fd, mode | QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail(file.errorString());
    }
    // Written only on success, so a failed call leaves the caller's stamp as it was.
    if (stamp)
        *stamp = opened;
    return true;
}
