// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QImage>
#include <QString>

// The whole screen as the desktop's Screenshot portal (org.freedesktop.portal.Screenshot on the
// session bus) gives it, without asking the user: every output of the layout in one picture.
class PortalScreenshot
{
public:
    // Blocks the calling thread (without running its event loop) until the portal answered or
    // `timeoutMs` passed. The request runs on a thread and bus connection of its own, so that no
    // event of the caller is handled meanwhile. A null image on any failure, with the reason in
    // `error` (when given), e.g. that no portal runs or that it refused.
    static QImage grab(int timeoutMs, QString *error = nullptr);

    // The request object path a portal uses for a call from bus name `sender` with `token`
    // ("/org/freedesktop/portal/desktop/request/1_42/<token>" for ":1.42").
    static QString requestPath(const QString &sender, const QString &token);
};
