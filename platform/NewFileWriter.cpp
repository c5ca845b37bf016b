// SPDX-License-Identifier: GPL-3.0-or-later
#include "NewFileWriter.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

enum class Naming
{
    Done,
    Taken,
    Failed,
};

// Gives the complete file `from` the name `to` unless a file has that name. Both are in one
// folder.
Naming nameWithoutReplacing(const QByteArray &from, const QByteArray &to, int *code)
{
    // A hard link never replaces a file; the temporary name goes afterwards.
    if (::link(from.constData(), to.constData()) == 0) {
        ::unlink(from.constData());
        return Naming::Done;
    }
    *code = errno;
    if (*code == EEXIST)
        return Naming::Taken;
    // File systems without hard links (FAT, some network and FUSE mounts).
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return Naming::Done;
    *code = errno;
    return *code == EEXIST ? Naming::Taken : Naming::Failed;
}

} // namespace

QString NewFileWriter::numbered(const QString &path, int n)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > 0 ? name.left(dot) : name;
    const QString suffix = dot > 0 ? name.mid(dot) : QString();
    const QString folder = path.left(path.size() - name.size());
    return folder + base + QLatin1Char('-') + QString::number(n) + suffix;
}

NewFileWriter::Result NewFileWriter::write(const QString &path, const Content &content)
{
    Result result;
    const QFileInfo target(path);
    const QString folder = target.absolutePath();
    if (path.isEmpty() || target.fileName().isEmpty()) {
        result.error = QCoreApplication::translate("NewFileWriter", "no file name");
        return result;
    }
    if (!QDir().mkpath(folder)) {
        result.error =
            QCoreApplication::translate("NewFileWriter", "cannot make the folder %1").arg(folder);
        return result;
    }

    // Encoded first: content that cannot be made never touches the folder, and every write
    // error below comes with its reason.
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!content(buffer)) {
            result.error =
                QCoreApplication::translate("NewFileWriter", "the content could not be made");
            return result;
        }
    }

    // Hidden, so that a file manager showing the folder meanwhile does not offer it; created
    // new (never an existing file opened), with the permissions any new file of the user gets.
    QFile temporary;
    for (int attempt = 0; attempt < 16 && !temporary.isOpen(); ++attempt) {
        temporary.setFileName(folder + QStringLiteral("/.") + target.fileName() + QLatin1Char('.') +
                              QString::number(QRandomGenerator::global()->generate64(), 36) +
                              QStringLiteral(".part"));
        if (!temporary.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered) &&
            !QFileInfo::exists(temporary.fileName()) &&
            !QFileInfo(temporary.fileName()).isSymLink())
            break;
    }
    if (!temporary.isOpen()) {
        result.error = temporary.errorString();
        return result;
    }

    const int fd = temporary.handle();
    qint64 written = 0;
    int code = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            code = n < 0 ? errno : EIO;
            break;
        }
        written += n;
    }
    // Some file systems (network ones) report a full disk only when the file is closed. No
    // sync to the disk: a capture is not worth the wait, and the name is only given once the
    // content is complete as far as the system is concerned.
    temporary.close();
    if (code != 0 || temporary.error() != QFileDevice::NoError) {
        result.error = code != 0 ? systemError(code) : temporary.errorString();
        temporary.remove();
        return result;
    }

    const QByteArray from = QFile::encodeName(temporary.fileName());
    for (int n = 0; n <= maxAlternatives; ++n) {
        const QString candidate =
            n == 0 ? target.absoluteFilePath() : numbered(target.absoluteFilePath(), n);
        int namingError = 0;
        switch (nameWithoutReplacing(from, QFile::encodeName(candidate), &namingError)) {
        case Naming::Done:
            result.path = candidate;
            return result;
        case Naming::Taken:
            continue;
        case Naming::Failed:
            ::unlink(from.constData());
            result.error = systemError(namingError);
            return result;
        }
    }
    ::unlink(from.constData());
    result.error = QCoreApplication::translate("NewFileWriter", "every name like %1 is taken")
                       .arg(target.fileName());
    return result;
}
