// SPDX-License-Identifier: GPL-3.0-or-later
#include "DesktopOpener.h"

#include <QDebug>
#include <QDesktopServices>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>

namespace {

// Runs xdg-open on a URL without blocking and reports a failure through failed(); a success stays
// silent. open() takes the toolkit's route when the process-wide switch below is set or xdg-open
// is not on the PATH, and otherwise starts a child process with two handlers, one for its end and
// one for a failed start. Both routes word their failures with failureText(), which takes an exit
// code of xdg-open or -1.
bool useToolkit = false;

} // namespace

DesktopOpener::DesktopOpener(QObject *parent) : QObject(parent) {}

void DesktopOpener::setUseToolkitOpener(bool use)
{
    useToolkit = use;
}

void DesktopOpener::open(const QUrl &url)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (useToolkit || program.isEmpty()) {
        if (!QDesktopServices::openUrl(url))
            emit failed(url, failureText(url, -1));
        return;
    }
    // No parent: a process object deleted while its program runs would kill it, and the
    // program may be the browser the user is reading in.
    auto *process = new QProcess;
    process->setProgram(program);
    // The URL is a single argument and no shell sees it; a file named "a b.txt" goes out as
    // "a%20b.txt".
    process->setArguments({url.toString(QUrl::FullyEncoded)});
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::SeparateChannels);
    // The process may outlive this object, so the handlers have the process as their context and
    // test this pointer before emitting. With this object as context they would vanish with it,
    // and deleteLater() would never run.
    QPointer<DesktopOpener> self(this);
    connect(process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), process,
            [self, process, url](int code, QProcess::ExitStatus status) {
                const QByteArray said = process->readAllStandardError().right(400);
                process->deleteLater();
                if (status == QProcess::NormalExit && code == 0)
                    return;
                qDebug().noquote() << "xdg-open" << url.toString() << "ended with" << code
                                   << QString::fromLocal8Bit(said).trimmed();
                // After a crash the exit code means nothing, so it is reported as 4, the "could
                // not open" text.
                if (self)
                    emit self->failed(url,
                                      failureText(url, status == QProcess::NormalExit ? code : 4));
            });
    connect(process, &QProcess::errorOccurred, process,
            [self, process, url](QProcess::ProcessError error) {
                // A crash is also followed by finished(), which reports it. After a failed start
                // finished() never comes, so only that case is handled here.
                if (error != QProcess::FailedToStart)
                    return;
                process->deleteLater();
                if (self)
                    emit self->failed(url, failureText(url, -1));
            });
    process->start();
}

QString DesktopOpener::failureText(const QUrl &url, int exitCode)
{
    const bool web =
        url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
    switch (exitCode) {
    case -1:
        return web ? tr("No web browser could be started: the desktop's opener (xdg-open) is "
                        "not installed.")
                   : tr("The desktop's opener (xdg-open) is not installed.");
    case 2:
        return tr("The file %1 does not exist.").arg(url.toLocalFile());
    case 3:
        return web ? tr("No web browser is set up on this desktop.")
                   : tr("No program is set up on this desktop to open %1.")
                         .arg(url.isLocalFile() ? url.toLocalFile() : url.toString());
    case 4:
        return web ? tr("The web browser could not open the link.")
                   : tr("The program for this kind of file could not open %1.")
                         .arg(url.isLocalFile() ? url.toLocalFile() : url.toString());
    default:
        return tr("The desktop's opener (xdg-open) failed with code %1.").arg(exitCode);
    }
}
