// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "NimNet.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>

// The client's upload, share and failure signals as one list of texts in the order they came,
// e.g. "uploadComplete shot.png", "uploadFailed /tmp/x 30", "shareSucceded shot.png http://...".
// Progress is left out (too many); count it with a QSignalSpy.
class UploadEvents : public QObject
{
public:
    explicit UploadEvents(NimNet *client)
    {
        auto add = [this](const QString &text) { events.append(text); };
        connect(client, &NimNet::startUploadSignal, this, [add] { add("startUploadSignal"); });
        connect(client, &NimNet::uploadComplete, this,
                [add](const QString &name) { add("uploadComplete " + name); });
        connect(client, &NimNet::uploadFailed, this,
                [add](const QString &path, NimNet::RESPONSE_STATUS status) {
                    add("uploadFailed " + path + ' ' + QString::number(int(status)));
                });
        connect(client, &NimNet::addUploadToLog, this,
                [add](const QString &name, const QString &link) {
                    add("addUploadToLog " + name + ' ' + link);
                });
        connect(client, &NimNet::shareSucceded, this,
                [add](const QString &name, const QString &link) {
                    add("shareSucceded " + name + ' ' + link);
                });
        connect(client, &NimNet::shareFailed, this, [add](NimNet::RESPONSE_STATUS status) {
            add("shareFailed " + QString::number(int(status)));
        });
        connect(client, &NimNet::fileSizeLimit, this,
                [add](const QString &path) { add("fileSizeLimit " + path); });
        connect(client, &NimNet::notLoggedIn, this, [add] { add("notLoggedIn"); });
        connect(client, &NimNet::networkError, this,
                [add](QNetworkReply::NetworkError error, const QString &) {
                    add("networkError " + QString::number(int(error)));
                });
        connect(client, &NimNet::queueEmpty, this, [add] { add("queueEmpty"); });
    }

    // Events whose text starts with `prefix`.
    QStringList starting(const QString &prefix) const
    {
        QStringList found;
        for (const QString &event : events) {
            if (event.startsWith(prefix))
                found.append(event);
        }
        return found;
    }

    // Waits until an event starting with `prefix` has come (true) or the time is up.
    bool waitFor(const QString &prefix, int timeoutMs = 15000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (starting(prefix).isEmpty() && !deadline.hasExpired())
            QTest::qWait(20);
        return !starting(prefix).isEmpty();
    }

    QStringList events;
};
