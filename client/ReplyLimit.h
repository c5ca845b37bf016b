// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <QtGlobal>

class QNetworkReply;

// The bounds of one answer of the service, enforced while it arrives.
//
// An answer comes from outside: one that never ends would otherwise fill memory (or, for the
// folder tree, the disk) and leave its exchange pending for ever. A watched reply is stopped
// once more bytes arrived (or were announced) than its bound allows, or once its deadline has
// passed. A stopped reply ends as an aborted one does (errorOccurred, then finished), and
// reason() tells it from an abort of the program's own, so that the exchange fails with its
// network error rather than going quiet.
class ReplyLimit : public QObject
{
    Q_OBJECT

public:
    enum Reason
    {
        Within = 0, // not stopped by a bound
        TooLarge,   // more bytes than the bound arrived or were announced
        TooSlow,    // the deadline passed before the answer was complete
    };

    struct Bounds
    {
        qint64 bytes;   // largest answer body
        int deadlineMs; // from the request's start to the answer's end
    };

    // Any REST or XML answer and the avatar: a few hundred bytes, a picture of some kilobytes.
    static constexpr Bounds common{qint64(4) << 20, 60 * 1000};
    // The folder tree: the whole account's tree in one answer, as base64.
    static constexpr Bounds tree{qint64(512) << 20, 10 * 60 * 1000};

    // Watches `reply` from now on; the watch lives and dies with the reply. A reply already
    // watched keeps its first bounds.
    static void watch(QNetworkReply *reply, const Bounds &bounds);
    // Stops `reply` for `why` (also for a reader that counts what it stored itself).
    static void stop(QNetworkReply *reply, Reason why);
    // Why `reply` was stopped; Within when no bound stopped it.
    static Reason reason(const QNetworkReply *reply);
    // The words logged and shown for a stop.
    static QString text(Reason why, const Bounds &bounds);
    static QString text(const QNetworkReply *reply);

private:
    ReplyLimit(QNetworkReply *reply, const Bounds &bounds);
    void check(qint64 received, qint64 announced);

    QNetworkReply *watched;
    Bounds bounds;
};
