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

namespace {

// Recursive: opening the file may itself emit a warning through this very handler.
QRecursiveMutex mutex;
QFile *file = nullptr;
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
    // Failure leaves a stream on a closed file: writes are lost, the program runs on.
    file->open(QIODevice::WriteOnly | QIODevice::Append);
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
    return file ? file->fileName() : QString();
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

void LogHandler::install(bool enable)
{
    if (enable) {
        openLogFile();
        QtMessageHandler replaced = qInstallMessageHandler(messageHandler);
        QMutexLocker lock(&mutex);
        if (replaced != messageHandler)
            previous = replaced;
    } else {
        qInstallMessageHandler(nullptr);
        QMutexLocker lock(&mutex);
        previous = nullptr;
    }
}
