// SPDX-License-Identifier: GPL-3.0-or-later
#include "UserPrivateDir.h"

#include "PrivateFolder.h"

#include <QDebug>
#include <QDir>
#include <QMutex>
#include <QStandardPaths>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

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
    const std::string why = PrivateFolder::ensure(QFile::encodeName(path).toStdString());
    if (why.empty())
        return true;
    if (error)
        *error = path + QStringLiteral(": ") + QString::fromLocal8Bit(why.c_str());
    return false;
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
