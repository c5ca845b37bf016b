// SPDX-License-Identifier: GPL-3.0-or-later
#include "SessionClipboard.h"

#include "ScreenBackend.h"

#include <QBuffer>
#include <QClipboard>
#include <QCoreApplication>
#include <QDebug>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>

#include <functional>
#include <memory>

namespace {

// Puts text or an image on the clipboard, either directly through the toolkit or by piping the
// bytes to a wl-copy process. setText() and setImage() first build a toolkit fallback that carries
// its own copy of the data, then ask current() for the way. offer() starts the process and returns
// without waiting for its result. The fallback runs if wl-copy does not start, crashes or exits
// with a code other than 0.
QString wlCopyPath()
{
    return QStandardPaths::findExecutable(QStringLiteral("wl-copy"));
}

// Runs wl-copy with `data` on its standard input; `fallback` runs when it does not take it.
void offer(const QString &mimeType, const QByteArray &data, const std::function<void()> &fallback)
{
    // Owned by the application because the process outlives this call; settle() deletes it once
    // the outcome is known.
    auto *process = new QProcess(QCoreApplication::instance());
    // wl-copy leaves a copy of itself behind that serves the data: it must hold no pipe of this
    // process, or its first write would end it once the pipe is gone.
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // A crash raises both errorOccurred and finished. Both handlers hold copies of settle, so the
    // flag is shared between them and the fallback runs at most once.
    auto settled = std::make_shared<bool>(false);
    const auto settle = [process, settled, fallback](bool taken, const QString &why) {
        if (*settled)
            return;
        *settled = true;
        if (!taken) {
            qDebug().noquote() << "wl-copy did not take the clipboard (" + why +
                                      "); the toolkit's clipboard has it";
            fallback();
        }
        // Deferred because settle runs inside a signal of this very process object, which must
        // survive until the emission is over.
        process->deleteLater();
    };
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, settle](QProcess::ProcessError error) {
                         // Other errors, such as a failed write, do not settle the matter: the
                         // exit code decides when the process finishes.
                         if (error == QProcess::FailedToStart || error == QProcess::Crashed)
                             settle(false, process->errorString());
                     });
    QObject::connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished),
                     process, [settle](int code, QProcess::ExitStatus status) {
                         settle(status == QProcess::NormalExit && code == 0,
                                QStringLiteral("exit code %1").arg(code));
                     });
    process->start(wlCopyPath(), SessionClipboard::wlCopyArguments(mimeType));
    if (process->state() == QProcess::NotRunning)
        return; // errorOccurred has run
    process->write(data);
    // The channel closes once the queued data is written. That end of input tells wl-copy the data
    // is complete; without it, it would go on reading.
    process->closeWriteChannel();
}

} // namespace

SessionClipboard::Way SessionClipboard::choose(bool waylandSession, const QString &wlCopy)
{
    return waylandSession && !wlCopy.isEmpty() ? Way::WlCopy : Way::Toolkit;
}

SessionClipboard::Way SessionClipboard::current()
{
    // Found once, so a wl-copy installed or removed while the program runs does not change the
    // way.
    static const Way chosen = [] {
        const bool wayland = ScreenBackend::isWaylandSession();
        const QString wlCopy = wlCopyPath();
        const Way way = choose(wayland, wlCopy);
        if (way == Way::WlCopy)
            qDebug().noquote() << "clipboard: through" << wlCopy;
        else if (wayland)
            qDebug() << "clipboard: wl-copy (wl-clipboard) is not installed; in this Wayland "
                        "session the link reaches the clipboard only where the compositor lets "
                        "the program set it";
        return way;
    }();
    return chosen;
}

void SessionClipboard::setText(const QString &text)
{
    const auto toolkit = [text] { QGuiApplication::clipboard()->setText(text); };
    if (current() == Way::Toolkit) {
        toolkit();
        return;
    }
    offer(QStringLiteral("text/plain;charset=utf-8"), text.toUtf8(), toolkit);
}

void SessionClipboard::setImage(const QImage &image)
{
    // Captured by value, as the fallback may run after the caller's image is gone; QImage shares
    // its pixels, so the copy is cheap.
    const auto toolkit = [image] { QGuiApplication::clipboard()->setImage(image); };
    if (current() == Way::Toolkit) {
        toolkit();
        return;
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // An image that cannot be encoded, a null one for instance, goes to the toolkit instead.
    if (!image.save(&buffer, "PNG")) {
        toolkit();
        return;
    }
    offer(QStringLiteral("image/png"), png, toolkit);
}

QStringList SessionClipboard::wlCopyArguments(const QString &mimeType)
{
    return {QStringLiteral("--type"), mimeType};
}
