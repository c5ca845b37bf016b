// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QPoint>
#include <QProcess>
#include <QString>
#include <QUrl>

#include <functional>

// Drives snapvale-drag-source, another X client, through a real drag and drop (XDND) with the
// pointer moved by xdotool, so the drop target under test sees exactly what a file manager's
// drag brings. The test's own event loop runs between the pointer's steps, since the target
// answers the drag from it.
class DragSource
{
public:
    DragSource() = default;
    ~DragSource();
    DragSource(const DragSource &) = delete;
    DragSource &operator=(const DragSource &) = delete;

    // Starts the source window with its top-left corner at `at`, offering `urls` as
    // text/uri-list and, when not null, `text` as text/plain, proposing a copy (or a move when
    // `proposeMove`). Returns once it is on the screen.
    bool start(const QList<QUrl> &urls, const QString &text = QString(),
               const QPoint &at = QPoint(200, 200), bool proposeMove = false);

    // Presses the left button in the source window, moves the pointer through `path` (a step at
    // a time, running the event loop for `stepMs` after each and calling `afterStep` with the
    // step's index), releases at the last point and waits until the drop is over on both sides
    // (the target has read the data and answered), running the event loop meanwhile. Returns
    // the action the target last accepted: "copy", "move", "link", "ignore", or "" when the
    // source did not say.
    QString dragAlong(const QList<QPoint> &path,
                      const std::function<void(int)> &afterStep = std::function<void(int)>(),
                      int stepMs = 150);

    // The centre of the source window.
    QPoint grabPoint() const { return origin + QPoint(30, 30); }

private:
    QProcess process;
    QPoint origin;
};
