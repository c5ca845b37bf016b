// SPDX-License-Identifier: GPL-3.0-or-later
#include "NotificationRecorder.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QThread>
#include <QtDebug>

namespace {
// The recorder needs Debian's python3-dbus and python3-gi, which only the system's interpreter
// has; another python3 may come first on the PATH.
QString systemPython()
{
    const QString system = QStringLiteral("/usr/bin/python3");
    // When neither path yields an interpreter the result is an empty string, and start() then
    // fails at waitForStarted().
    return QFileInfo(system).isExecutable()
               ? system
               : QStandardPaths::findExecutable(QStringLiteral("python3"));
}

// Runs the event loop until `done` holds or the time is up.
template <typename Condition>
bool waitUntil(Condition done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // timeout of 0.
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        // The 20 ms only cap a busy queue; with no events pending this returns at once, and the
        // sleep below keeps the loop from spinning.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}
} // namespace

NotificationRecorder::~NotificationRecorder()
{
    stop();
}

bool NotificationRecorder::serviceIsOwned()
{
    // Without a session bus the name counts as free, so the wait at the end of stop() finishes
    // immediately.
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    const QDBusReply<bool> owned =
        bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications"));
    return owned.isValid() && owned.value();
}

bool NotificationRecorder::start(const QString &capabilities, const Answers &answers)
{
    // Allows a second start() on the same object: the earlier recorder is ended and its bus name
    // given up first.
    stop();
    if (!dir.isValid())
        return false;
    recordPath = dir.filePath(QStringLiteral("notifications.jsonl"));
    // Records of an earlier run would otherwise be counted by waitForCount() and matched by
    // waitForBody().
    QFile::remove(recordPath);
    // Standard output carries the "ready" and "done" lines, so error messages must stay out of it;
    // they are quoted in the warning below instead.
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setReadChannel(QProcess::StandardOutput);
    QStringList arguments{
        QStringLiteral(SNAPVALE_SOURCE_DIR "/tests/common/notification_recorder.py"), recordPath,
        QStringLiteral("--capabilities"), capabilities};
    // The two calls are configured independently, and Prompt adds no option for either.
    if (answers.capabilities == Answer::Late)
        arguments << QStringLiteral("--capabilities-delay-ms")
                  << QString::number(answers.capabilitiesDelayMs);
    else if (answers.capabilities == Answer::Refused)
        arguments << QStringLiteral("--refuse-capabilities");
    if (answers.notify == Answer::Late)
        arguments << QStringLiteral("--notify-delay-ms") << QString::number(answers.notifyDelayMs);
    else if (answers.notify == Answer::Refused)
        arguments << QStringLiteral("--refuse-notify");
    process.start(systemPython(), arguments);
    if (!process.waitForStarted(5000))
        return false;
    // It says "ready" only once it owns the name.
    QDeadlineTimer deadline(10000);
    // One read may bring only part of a line, hence the loop. Each wait gets just the time left,
    // so 10 seconds bound the whole start, and a process that exits early ends it sooner because
    // waitForReadyRead() fails.
    while (!process.canReadLine()) {
        if (deadline.hasExpired() || !process.waitForReadyRead(int(deadline.remainingTime()))) {
            qWarning() << "notification recorder did not start:" << process.readAllStandardError();
            stop();
            return false;
        }
    }
    if (process.readLine().trimmed() != "ready") {
        stop();
        return false;
    }
    return true;
}

void NotificationRecorder::stop()
{
    if (process.state() != QProcess::NotRunning) {
        process.closeWriteChannel(); // its end of input stops it
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    // The bus frees the name when it notices the connection is gone, which may come a little
    // after the process has ended.
    waitUntil([] { return !serviceIsOwned(); }, 5000);
}

QList<QJsonObject> NotificationRecorder::records() const
{
    QList<QJsonObject> result;
    QFile file(recordPath);
    if (!file.open(QIODevice::ReadOnly))
        return result;
    // The whole file is read again on each call, which is how the polling waits notice lines added
    // by the other process.
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (!line.isEmpty())
            result.append(QJsonDocument::fromJson(line).object());
    }
    return result;
}

bool NotificationRecorder::waitForCount(int count, int timeoutMs) const
{
    return waitUntil([&] { return records().size() >= count; }, timeoutMs);
}

bool NotificationRecorder::waitForBody(const QString &prefix, int timeoutMs) const
{
    return waitUntil(
        [&] {
            // A record without a body compares as an empty string, so an empty prefix matches any
            // record.
            for (const QJsonObject &record : records())
                if (record.value(QLatin1String("body")).toString().startsWith(prefix))
                    return true;
            return false;
        },
        timeoutMs);
}

bool NotificationRecorder::command(const QString &line)
{
    if (!isRunning())
        return false;
    // write() only queues the bytes; they go out while the wait below runs the event loop.
    process.write(line.toUtf8() + '\n');
    // The recorder answers "done <command>" once the signal is on the bus.
    return waitUntil(
        [&] {
            // Lines that answer something else are dropped, such as a late "done" for an earlier
            // command that timed out. The whole command is compared: "click 3 default" needs "done
            // click 3 default".
            while (process.canReadLine()) {
                if (process.readLine().trimmed() == "done " + line.toUtf8())
                    return true;
            }
            // A timeout of 0 collects what has arrived without blocking, leaving the pacing and
            // the time limit to waitUntil().
            process.waitForReadyRead(0);
            return false;
        },
        5000);
}

bool NotificationRecorder::click(uint id, const QString &action)
{
    return command(QStringLiteral("click %1 %2").arg(id).arg(action));
}

bool NotificationRecorder::close(uint id, uint reason)
{
    // The defaults turn close(3) into "close 3 2".
    return command(QStringLiteral("close %1 %2").arg(id).arg(reason));
}
