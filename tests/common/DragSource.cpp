// SPDX-License-Identifier: GPL-3.0-or-later
#include "DragSource.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QtDebug>

namespace {
// Handles events for about ms milliseconds. The short sleep keeps the loop from spinning when
// nothing is pending. With 0 it returns without handling events, and -1 would never expire.
void runEventsFor(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}

// Returns false if the tool does not start within 5 seconds, crashes, or exits with a non-zero
// code.
bool xdotool(const QStringList &arguments)
{
    // Started, not executed: while it runs our event loop keeps answering the drag.
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    if (!tool.waitForStarted(5000))
        return false;
    QDeadlineTimer deadline(10000);
    while (tool.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // This short wait both paces the loop and lets QProcess notice that the tool has ended.
        tool.waitForFinished(5);
    }
    return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

bool moveTo(const QPoint &point)
{
    return xdotool(
        {QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y())});
}
} // namespace

// Asks the helper to end and kills it if it is still there after 5 seconds. The wait after the
// kill lets it be gone before the QProcess member is destroyed.
DragSource::~DragSource()
{
    if (process.state() != QProcess::NotRunning) {
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
}

// Starts the helper and returns true only if its first output line is "ready". After a failure the
// process may still be running; the destructor ends it.
bool DragSource::start(const QList<QUrl> &urls, const QString &text, const QPoint &at,
                       bool proposeMove)
{
    origin = at;
    QStringList arguments{QStringLiteral("--at"), QStringLiteral("%1,%2").arg(at.x()).arg(at.y())};
    for (const QUrl &url : urls)
        arguments << QStringLiteral("--url") << url.toString(QUrl::FullyEncoded);
    // A null text leaves the option out, while an empty but non-null one is passed on as an empty
    // argument.
    if (!text.isNull())
        arguments << QStringLiteral("--text") << text;
    if (proposeMove)
        arguments << QStringLiteral("--prefer") << QStringLiteral("move");
    // Errors go straight to our own error stream, so the lines read below are the helper's
    // standard output alone.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QStringLiteral(SNAPVALE_DRAG_SOURCE), arguments);
    if (!process.waitForStarted(5000))
        return false;
    QDeadlineTimer deadline(10000);
    // Output can arrive in pieces, so it waits until a whole line is there. The 10 seconds cover
    // all waits together.
    while (!process.canReadLine()) {
        if (deadline.hasExpired() || !process.waitForReadyRead(int(deadline.remainingTime())))
            return false;
    }
    return process.readLine().trimmed() == "ready";
}

// Presses at the grab point, visits the path and releases at its last point. Returns an empty
// string if the helper is not running, the path is empty, the first move fails or no result is
// reported.
QString DragSource::dragAlong(const QList<QPoint> &path, const std::function<void(int)> &afterStep,
                              int stepMs)
{
    if (process.state() != QProcess::Running || path.isEmpty())
        return QString();
    if (!moveTo(grabPoint()))
        return QString();
    runEventsFor(stepMs);
    xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
    runEventsFor(stepMs);
    for (int i = 0; i < path.size(); ++i) {
        moveTo(path.at(i));
        runEventsFor(stepMs);
        // Called with the button still down, so the caller can look at the state in mid-drag.
        if (afterStep)
            afterStep(i);
    }
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});

    QDeadlineTimer deadline(15000);
    QString result;
    bool finished = false;
    // Both lines are needed and may come in either order; a timeout or the helper's exit also ends
    // the wait.
    while ((result.isEmpty() || !finished) && !deadline.hasExpired() &&
           process.state() == QProcess::Running) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        process.waitForReadyRead(5);
        while (process.canReadLine()) {
            const QString line = QString::fromUtf8(process.readLine()).trimmed();
            if (line.startsWith(QLatin1String("result ")))
                result = line.mid(7);
            else if (line == QLatin1String("finished"))
                finished = true;
        }
    }
    // A result already read is still returned, so the warning is the only sign that "finished" did
    // not come.
    if (!finished)
        qWarning() << "DragSource: the drop did not finish";
    return result;
}
