// SPDX-License-Identifier: GPL-3.0-or-later
#include "UserPrivateDir.h"

#include <QDebug>
#include <QDir>
#include <QMutex>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

QString makeUniqueFolder(const QString &pattern)
{
    QByteArray buf = QFile::encodeName(pattern + QStringLiteral("-XXXXXX"));
    if (!mkdtemp(buf.data())) // mkdtemp creates it with mode 0700
        return QString();
    return QFile::decodeName(buf);
}

} // namespace

bool UserPrivateDir::ensure(const QString &path, QString *error)
{
    const QByteArray native = QFile::encodeName(path);
    auto fail = [&](const QString &why) {
        if (error)
            *error = path + QStringLiteral(": ") + why;
        return false;
    };

    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return fail(systemError());

    struct stat st;
    // lstat, not stat: a link planted at our name must not lead us somewhere else.
    if (::lstat(native.constData(), &st) != 0)
        return fail(systemError());
    if (S_ISLNK(st.st_mode))
        return fail(QStringLiteral("is a symbolic link"));
    if (!S_ISDIR(st.st_mode))
        return fail(QStringLiteral("is not a directory"));
    if (st.st_uid != ::geteuid())
        return fail(QStringLiteral("belongs to another user"));
    if ((st.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0)
        return fail(systemError());
    return true;
}

QString UserPrivateDir::temporaryFolder()
{
    static QMutex mutex;
    static QString cached;
    QMutexLocker lock(&mutex);
    // Checked again on every call: the folder may have been removed by a cleaner since.
    if (!cached.isEmpty() && ensure(cached))
        return cached;

    // The toolkit gives an empty path for a TMPDIR that names no folder; a name made from that
    // would lie at the root of the file system. Such a TMPDIR counts as none.
    QString base = QDir::tempPath();
    if (base.isEmpty())
        base = QStringLiteral("/tmp");
    const QString wanted = base + QStringLiteral("/snapvale-") + QString::number(::geteuid());
    QString error;
    if (ensure(wanted, &error)) {
        cached = wanted;
    } else {
        cached = makeUniqueFolder(wanted);
        // Plain stderr: this runs before and inside the log handler.
        fprintf(stderr, "snapvale: not using %s (%s); using %s instead\n", qPrintable(wanted),
                qPrintable(error), qPrintable(cached));
    }
    return cached;
}

QString UserPrivateDir::runtimeFolder()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (!runtime.isEmpty() && ensure(runtime))
        return runtime;
    return temporaryFolder();
}
