// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScreenBackend.h"

#include <QDebug>

namespace {

// Picks the X11 or the portal backend from three environment values. choose() depends on its
// arguments alone; current() feeds it the environment once and keeps the answer, so later changes
// to the environment do not reach it. isWaylandSession() reads the environment at each call and
// ignores the override, so it can be true while current() is X11.
bool waylandSession(const QByteArray &waylandDisplay, const QByteArray &sessionType)
{
    return !waylandDisplay.isEmpty() || sessionType.toLower() == "wayland";
}

} // namespace

ScreenBackend::Kind ScreenBackend::choose(const QByteArray &override,
                                          const QByteArray &waylandDisplay,
                                          const QByteArray &sessionType)
{
    const QByteArray asked = override.trimmed().toLower();
    if (asked == "x11")
        return Kind::X11;
    if (asked == "portal")
        return Kind::Portal;
    return waylandSession(waylandDisplay, sessionType) ? Kind::Portal : Kind::X11;
}

ScreenBackend::Kind ScreenBackend::current()
{
    static const Kind chosen = [] {
        const QByteArray override = qgetenv("SNAPVALE_SCREEN_BACKEND");
        const QByteArray display = qgetenv("WAYLAND_DISPLAY");
        const QByteArray session = qgetenv("XDG_SESSION_TYPE");
        const Kind kind = choose(override, display, session);
        QString reason;
        // The override is given as the reason only when it is a known value and changes the
        // outcome. "portal" on an X11 desktop yields Portal with it and X11 without it, so it is
        // named; "x11" on the same desktop changes nothing and is logged as a plain X11 session.
        if (!override.isEmpty() && choose(override, QByteArray(), QByteArray()) == kind &&
            choose(QByteArray(), display, session) != kind)
            reason = QStringLiteral("SNAPVALE_SCREEN_BACKEND=") + QString::fromLocal8Bit(override);
        else if (kind == Kind::Portal)
            reason = QStringLiteral("Wayland session (WAYLAND_DISPLAY=%1, XDG_SESSION_TYPE=%2)")
                         .arg(QString::fromLocal8Bit(display), QString::fromLocal8Bit(session));
        else
            reason = QStringLiteral("X11 session");
        qDebug().noquote() << "screen backend:" << name(kind) << "-" << reason;
        return kind;
    }();
    return chosen;
}

QString ScreenBackend::name(Kind kind)
{
    return kind == Kind::Portal ? QStringLiteral("portal") : QStringLiteral("x11");
}

bool ScreenBackend::isWaylandSession()
{
    return waylandSession(qgetenv("WAYLAND_DISPLAY"), qgetenv("XDG_SESSION_TYPE"));
}
