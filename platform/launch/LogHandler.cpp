// SPDX-License-Identifier: GPL-3.0-or-later
#include "LogHandler.h"

#include "UserPrivateDir.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QRecursiveMutex>
#include <QTextStream>

#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Recursive: opening the file may itself emit a warning through this very handler.
QRecursiveMutex mutex;
QFile *file = nullptr;
// The file is opened by descriptor, so it does not know its own name.
QString filePath;
QTextStream *stream = nullptr;
QtMessageHandler previous = nullptr;

const char *levelWord(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return " Debug:";
    case QtWarningMsg:
        return " Warning:";
    case QtCriticalMsg:
        return " Critical:";
    case QtFatalMsg:
        return " Fatal:";
    default:
        return nullptr; // e.g. QtInfoMsg: not written, only passed on
    }
}

} // namespace

void LogHandler::openLogFile()
{
    QMutexLocker lock(&mutex);
    if (stream)
        return;
    const QString path =
        UserPrivateDir::temporaryFolder() + QLatin1Char('/') + QCoreApplication::applicationName() +
        QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".log");
    file = new QFile(path);
    filePath = path;
    // The log names files and the account: it is made owner-only from its first byte, and a file
    // left readable by an older version is narrowed. A link at its name is never followed.
    // Failure leaves a stream on a closed file: writes are lost, the program runs on.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        ::fchmod(fd, 0600);
        if (!file->open(fd, QIODevice::WriteOnly | QIODevice::Append, QFileDevice::AutoCloseHandle))
            ::close(fd);
    }
    stream = new QTextStream(file);
    stream->setCodec("UTF-8");
}

void LogHandler::closeLogFile()
{
    QMutexLocker lock(&mutex);
    if (stream) {
        stream->flush();
        delete stream;
        stream = nullptr;
    }
    if (file) {
        file->close();
        delete file;
        file = nullptr;
    }
}

QString LogHandler::logFilePath()
{
    QMutexLocker lock(&mutex);
    return file ? filePath : QString();
}

void LogHandler::messageHandler(QtMsgType type, const QMessageLogContext &context,
                                const QString &text)
{
    QtMessageHandler passOn = nullptr;
    {
        QMutexLocker lock(&mutex);
        if (!stream)
            openLogFile();
        if (const char *level = levelWord(type)) {
            // The level word is appended, not put into the date pattern: there its letters
            // would be read as format characters ("a" as am/pm, "t" as the time zone).
            *stream << QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"))
                    << level << text << "\r\n";
            stream->flush();
        }
        if (type == QtFatalMsg)
            std::abort();
        passOn = previous;
    }
    if (passOn)
        passOn(type, context, text);
}

void LogHandler::install(bool enable, bool passOn)
{
    if (enable) {
        openLogFile();
        QtMessageHandler replaced = qInstallMessageHandler(messageHandler);
        QMutexLocker lock(&mutex);
        if (!passOn)
            previous = nullptr;
        else if (replaced != messageHandler)
            previous = replaced;
    } else {
        qInstallMessageHandler(nullptr);
        QMutexLocker lock(&mutex);
        previous = nullptr;
    }
}
