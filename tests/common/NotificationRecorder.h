// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// Runs tests/common/notification_recorder.py, a desktop notification service that records every
// notification it is asked to show, on the session bus of the test run. Tests that do not start
// one see no notification service at all (the test command's bus is private and empty).
//
// A record is the JSON object the recorder writes for one Notify call: id, app_name,
// replaces_id, app_icon, summary, body, actions, hints (the keys), has_image, image (width,
// height, rowstride, has_alpha, bits_per_sample, channels, bytes, first_pixel) and timeout.
class NotificationRecorder
{
public:
    NotificationRecorder() = default;
    ~NotificationRecorder();
    NotificationRecorder(const NotificationRecorder &) = delete;
    NotificationRecorder &operator=(const NotificationRecorder &) = delete;

    // How the service answers a call.
    enum class Answer
    {
        Prompt,  // at once
        Late,    // after a delay, answering every other call meanwhile
        Refused, // with a D-Bus error (a refused Notify is recorded all the same)
    };
    struct Answers
    {
        Answer capabilities = Answer::Prompt;
        int capabilitiesDelayMs = 0; // when Late
        Answer notify = Answer::Prompt;
        int notifyDelayMs = 0; // when Late
    };

    // Starts the service and returns once it owns its name on the bus; false when it could not.
    // `capabilities` are those it announces (comma-separated).
    bool start(const QString &capabilities, const Answers &answers);
    bool start(const QString &capabilities = QStringLiteral("body,body-markup,actions"))
    {
        return start(capabilities, Answers());
    }

    // Stops the service and returns once its name is free again.
    void stop();

    bool isRunning() const { return process.state() == QProcess::Running; }

    // Every notification recorded so far, oldest first.
    QList<QJsonObject> records() const;

    // Waits (running the event loop) until at least `count` notifications are recorded.
    bool waitForCount(int count, int timeoutMs = 5000) const;
    // Waits (running the event loop) until a notification whose body starts with `prefix` is
    // recorded.
    bool waitForBody(const QString &prefix, int timeoutMs = 5000) const;

    // The user clicks notification `id`: ActionInvoked(id, action). Returns once it is sent.
    bool click(uint id, const QString &action = QStringLiteral("default"));

    // The service closes notification `id` (2: dismissed by the user).
    bool close(uint id, uint reason = 2);

    static bool serviceIsOwned();

private:
    bool command(const QString &line);

    QTemporaryDir dir;
    QString recordPath;
    QProcess process;
};
