// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

// Hands a web link or a file to the desktop's opener (xdg-open) and says why, in the user's
// words, when the desktop could not open it: no browser, no program for that kind of file, a
// missing file. The toolkit's own opener starts xdg-open detached and reports success whatever
// happens next, so a desktop without a browser would fail in silence.
//
// Nothing waits: open() returns at once and failed() follows when the opener gives up. An opener
// still running when the program ends is left to run (it may be the browser itself).
class DesktopOpener : public QObject
{
    Q_OBJECT

public:
    explicit DesktopOpener(QObject *parent = nullptr);

    void open(const QUrl &url);

    // Why opening `url` failed, from xdg-open's exit code (-1: xdg-open could not be started).
    static QString failureText(const QUrl &url, int exitCode);

    // Where the toolkit's URL handlers are the desktop (tests that register their own), links go
    // through QDesktopServices instead of xdg-open.
    static void setUseToolkitOpener(bool use);

signals:
    void failed(const QUrl &url, const QString &why);
};
