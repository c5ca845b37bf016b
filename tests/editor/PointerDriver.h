// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoreApplication>
#include <QCursor>
#include <QPoint>
#include <QProcess>
#include <QStringList>
#include <QTimer>

#include <functional>

// Moves and presses the real X pointer with xdotool, so that popups, pointer grabs and the
// toolkit's own press-and-release tracking see exactly what a user's mouse produces.
class PointerDriver
{
public:
    static bool run(const QStringList &arguments)
    {
        return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
    }

    static bool moveTo(const QPoint &global)
    {
        // xdotool's --sync waits for the pointer to move, which never happens when it is
        // already there.
        if (QCursor::pos() == global)
            return true;
        return run({QStringLiteral("mousemove"), QStringLiteral("--sync"),
                    QString::number(global.x()), QString::number(global.y())});
    }

    // Moves in small steps, letting the program see each motion: menus ignore a release that
    // follows a single jump of the pointer.
    static bool glideTo(const QPoint &global, int steps = 8)
    {
        const QPoint start = QCursor::pos();
        for (int i = 1; i <= steps; ++i) {
            if (!moveTo(start + (global - start) * i / steps))
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return true;
    }

    static bool press() { return run({QStringLiteral("mousedown"), QStringLiteral("1")}); }
    static bool release() { return run({QStringLiteral("mouseup"), QStringLiteral("1")}); }

    // Presses at `from`; once `ready` holds (checked from the event loop, which a popup opened
    // by the press may be running nested), moves to `to()` and releases there. Returns whether
    // `ready` was ever reached.
    static bool pressThenReleaseAt(const QPoint &from, const std::function<bool()> &ready,
                                   const std::function<QPoint()> &to, int timeoutMs = 5000)
    {
        bool reached = false;
        bool released = false;
        QTimer poll;
        poll.setInterval(20);
        int waited = 0;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            waited += 20;
            if (released)
                return;
            if (ready() || waited > timeoutMs) {
                reached = ready();
                released = true;
                poll.stop();
                const QPoint target = to();
                glideTo(target);
                release();
            }
        });
        if (!moveTo(from) || !press())
            return false;
        poll.start();
        while (!released)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Let the release arrive and the menu close.
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return reached;
    }
};
