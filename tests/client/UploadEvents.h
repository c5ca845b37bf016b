// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "NimNet.h"

#include <QEventLoop>
#include <QObject>
#include <QSignalSpy>
#include <QStringList>
#include <QTimer>

// The client's upload, share and failure signals as one list of texts in the order they came,
// e.g. "uploadComplete shot.png", "uploadFailed /tmp/x 30", "shareSucceded shot.png http://...".
// Progress is left out (too many); count it with a QSignalSpy.
class UploadEvents : public QObject
{
public:
    explicit UploadEvents(NimNet *client)
    {
        auto add = [this](const QString &text) {
            events.append(text);
            if (waiting && text.startsWith(awaited))
                waiting->quit();
        };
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

    // Waits until an event starting with `prefix` has come (true) or the time is up. The event
    // loop runs without pause meanwhile: an upload's body is fed from it.
    bool waitFor(const QString &prefix, int timeoutMs = 15000)
    {
        if (!starting(prefix).isEmpty())
            return true;
        QEventLoop loop;
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        waiting = &loop;
        awaited = prefix;
        loop.exec();
        waiting = nullptr;
        return !starting(prefix).isEmpty();
    }

    QStringList events;

private:
    QEventLoop *waiting = nullptr;
    QString awaited;
};
